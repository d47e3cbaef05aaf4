#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tv::os {

// A file written whole beside the one it replaces and then renamed over it, so that a reader
// sees the old file or the new one and never a part. Where the file system can make a file
// without a name it has one only between linkat and rename, so a death while it is written
// leaves nothing behind; elsewhere it is named from the start. Either way the name has the
// shape `.NAME.tv-XXXXXX`, and while a live writer holds it, it is locked (flock): what a dead
// writer left, removeLeftoverTemporaries recognises and removes. The name of the one being put in
// place at a given moment is removed by the program's end actions (end_actions.h), so that a
// handled signal or a fatal stop leaves no litter either.
struct Replacement {
  int fd = -1;
  std::string target;     // the path it takes over
  std::string temporary;  // its name before the rename
  bool named = false;     // whether `temporary` exists yet
};

// A new, empty replacement for `target` with `mode`. On failure fd is -1 and errno tells why.
Replacement createReplacement(const std::filesystem::path& target, mode_t mode);

// Names the replacement and renames it over its target; the file stays open. False with errno
// set when that fails; the temporary name is then gone again. It does not sync anything.
bool putInPlace(Replacement& replacement) noexcept;

// Closes the replacement and removes its temporary name when it has one: the target stays as
// it was.
void abandonReplacement(Replacement& replacement) noexcept;

// Whether `name` has the shape of a temporary name of the chooser: `.NAME.tv-XXXXXX` (six
// letters or digits), or `.NAME.tvguard` from earlier versions.
bool isTemporaryName(std::string_view name);

// Removes from `folder` the temporaries that no live writer holds: left by a death in the middle
// of a save. Failures are ignored; they leave only a file that will be removed next time.
void removeLeftoverTemporaries(const std::filesystem::path& folder);

// The signal-time form of a replacement, for a guard that writes a file as the program dies:
// `folder`, `temporary` and `target` prepared beforehand. Opens, writes, syncs and renames,
// removing the temporary when anything fails. Async-signal-safe.
bool replaceFileNow(const char* folder, const char* temporary, const char* target,
                    const char* bytes, std::size_t size, mode_t mode) noexcept;

// A fresh temporary name for `target`: `.NAME.tv-XXXXXX` in its folder.
std::string temporaryNameFor(const std::filesystem::path& target);

// `count` letters of `alphabet` picked at random, for names no other process is likely to pick.
std::string randomLetters(std::string_view alphabet, std::size_t count);

}  // namespace tv::os

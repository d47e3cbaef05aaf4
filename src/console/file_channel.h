#pragma once

// The parts of the one file channel (files.h) that its files share: the input side and the
// channel's life in files.cpp, the unread rest in unread_rest.cpp, the comparing writer in
// file_output.cpp. Nothing outside the channel uses them.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/dos_error.h"
#include "launch/list_file.h"
#include "os/file_stamp.h"
#include "os/temporary_file.h"

namespace tv::channel_parts {

enum class Mode { Closed, Input, Output };

// Output: while what is written equals the first `matched` bytes of `original` (the file it
// replaces), nothing is written; at the first difference the replacement is made, the matched
// bytes are copied into it and writing goes on there.
struct OutputFile {
  std::filesystem::path target;
  mode_t mode = 0644;
  int original = -1;
  std::int64_t originalSize = 0;
  dev_t originalDevice = 0;
  ino_t originalInode = 0;
  std::int64_t matched = 0;
  os::Replacement replacement;
  std::string pending;
};

struct Channel {
  Mode mode = Mode::Closed;
  // Input: the list reader's view of the open file, a block at a time, and its stamp as it was
  // opened.
  launch::ListInput in;
  os::FileStamp inStamp;
  OutputFile out;
};

// The DOS path a save locked its folder for, and where it led then: until the lock goes, that
// path names that file, so the file looked at and replaced is the one in the folder locked
// (a drive changed meanwhile does not move the save elsewhere), and it is resolved once.
struct LockedPath {
  std::string dos;
  std::filesystem::path host;
  std::filesystem::path replaced;  // the file a save of it replaces (replacedFile)
};

// What saves keep from one to the next: the lock lockSaves took, and a folder holding a new name
// that is not yet durable (closeFileBeforeNextSave).
struct Saves {
  int lock = -1;
  LockedPath locked;
  std::string folderToSync;
};

// The channel of the console's state (console_state.h).
Channel& channel();
Saves& saves();

void requireClosed();
void requireMode(Mode mode);
// An open that failed with `err`: ENOENT is "Path not found" when the folder is missing too.
host::DosError openError(int err, const std::filesystem::path& path);
// A read or write that failed with `err`; one the table has no name for is a full disk.
host::DosError ioError(int err);
std::filesystem::path mapPath(std::string_view dosPath);
// Back to Closed, every descriptor of the channel closed.
void reset() noexcept;
// Makes the folder's record of a new name durable, now or at the end of the next save.
void syncFolder(const std::string& folder) noexcept;
void syncDeferredFolder() noexcept;

// Locks the saves of the file `replaced` (the DOS path `dosPath`) against other runs' saves
// (save_lock.cpp); the descriptor that holds the lock, or -1 where the file system has no locks.
int lockForSave(const std::filesystem::path& replaced, std::string_view dosPath);

// Ends the open output file (file_output.cpp).
void finishOutput(bool deferFolderSync, bool durable = true);

}  // namespace tv::channel_parts

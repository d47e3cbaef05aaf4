#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/result.h"

// The writers of the launch batch on the disk, beside the guard (launch_guard.h). None of them
// renames a new file over a batch that starts like the base form: the batch matters only until
// the interpreter has read it, and a rename would make the file system write it out at once.
namespace tv::launch {

// Cuts the batch at `hostPath` in place to its head, so that an interpreter resuming after the
// head finds the end of the file whatever ends this run, a kill included. Cutting needs no new
// disk space and no write access to the folder. Done when the file is cut, was no longer, or
// does not exist, or when the cut fails but the file holds exactly the head or the base form (an
// interpreter resuming there runs nothing stale); else the failure of the cut, with its errno.
host::Status cutToHead(const std::filesystem::path& hostPath);

// The file a writer found, to tell that it is still the one there.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = 0;
};

// Cuts the regular file at `hostPath` in place to its first `keep` bytes and writes `rest` after
// them with one write; with `expected`, only when the file is still that one. A write that took
// part of `rest` is taken back to the first `keep` bytes. A failure when it cannot be done.
host::Status rewriteInPlace(const std::filesystem::path& hostPath, std::size_t keep,
                            std::string_view rest, const FileIdentity* expected = nullptr);

// Puts the launch batch at `batch` in its base form, or says what stood in the way.
host::Status putInBaseForm(const std::filesystem::path& batch);

}  // namespace tv::launch

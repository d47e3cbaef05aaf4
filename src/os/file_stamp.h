#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

namespace tv::os {

// What tells one state of a file from another without reading it: which file it is, its size,
// and when its bytes and its record last changed (to the nanosecond). A file that is not there
// has the stamp with `exists` false and all else 0.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

inline FileStamp stampOf(const struct stat& st) {
  return {true,
          st.st_dev,
          st.st_ino,
          st.st_size,
          st.st_mtim.tv_sec,
          st.st_mtim.tv_nsec,
          st.st_ctim.tv_sec,
          st.st_ctim.tv_nsec};
}

// A file kept open past the reading of it, with its stamp as it was then. While the descriptor
// is open the file cannot be freed, so no other file can take its device and inode: a stamp
// that matches it later is this very file. fd -1: none is held.
struct HeldFile {
  int fd = -1;
  FileStamp stamp;
};

}  // namespace tv::os

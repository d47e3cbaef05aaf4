#pragma once

#include <cstdint>

namespace tv::os {

// A stretch of an open file, kept to be copied file to file later instead of held in memory.
// fd -1: there is none. `toEnd`: the end is not found yet; the stretch runs from `begin` to the
// first Ctrl-Z before `end` (the file's size when it was kept), or to `end`, and its reader looks
// for the Ctrl-Z when the bytes are wanted, so that keeping a long rest costs nothing until then.
struct FileRange {
  int fd = -1;
  std::int64_t begin = 0;
  std::int64_t end = 0;
  bool toEnd = false;

  bool empty() const { return fd < 0 || (!toEnd && end <= begin); }
};

}  // namespace tv::os

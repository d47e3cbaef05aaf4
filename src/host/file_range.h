#pragma once

#include <cstdint>

namespace tv::host {

// A stretch of an open file, kept to be copied file to file later instead of held in memory.
// fd -1: there is none.
struct FileRange {
  int fd = -1;
  std::int64_t begin = 0;
  std::int64_t end = 0;

  bool empty() const { return fd < 0 || end <= begin; }
};

}  // namespace tv::host

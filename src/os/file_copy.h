#pragma once

#include <cstdint>

namespace tv::os {

// Stands for a length in copyBytes: up to the end of the source.
inline constexpr std::int64_t kToTheEnd = -1;

// Copies `length` bytes (or, with kToTheEnd, all there are) from `from` at `offset` to the
// current position of `to`: in the kernel where it can, else through a buffer. False with errno
// set on failure; a source that ends before `length` bytes is EIO.
bool copyBytes(int from, std::int64_t offset, int to, std::int64_t length);

}  // namespace tv::os

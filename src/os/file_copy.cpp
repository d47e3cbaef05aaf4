#include "os/file_copy.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "os/posix.h"
#include "os/retry.h"

namespace tv::os {

namespace {

bool copyDense(int from, std::int64_t offset, int to, std::int64_t length) {
  const bool toTheEnd = length == kToTheEnd;
  off_t at = static_cast<off_t>(offset);
  bool kernelCopy = true;
  bool kernelSend = true;
  // A long copy goes in pieces, each sent on its way to the disk while the next is copied, so
  // that the sync that ends a save waits for little more than the last piece.
  constexpr std::int64_t kPiece = 1 << 20;
  off_t written = length > kPiece ? ::lseek(to, 0, SEEK_CUR) : -1;
  while (toTheEnd || length > 0) {
    const std::size_t chunk =
        static_cast<std::size_t>(toTheEnd ? kPiece : std::min(length, kPiece));
    ssize_t moved = -1;
    if (kernelCopy) {
      moved = retryOnInterrupt([&] { return ::copy_file_range(from, &at, to, nullptr, chunk, 0); });
      if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                        errno == EOPNOTSUPP || errno == EBADF)) {
        kernelCopy = false;
        continue;
      }
    } else if (kernelSend) {
      moved = retryOnInterrupt([&] { return ::sendfile(to, from, &at, chunk); });
      if (moved < 0 && (errno == EINVAL || errno == ENOSYS)) {
        kernelSend = false;
        continue;
      }
    } else {
      char buffer[16 * 1024];
      moved = retryOnInterrupt(
          [&] { return ::pread(from, buffer, std::min(chunk, sizeof buffer), at); });
      if (moved > 0) {
        if (!writeAll(to, buffer, static_cast<std::size_t>(moved))) return false;
        at += moved;
      }
    }
    if (moved < 0) return false;
    if (moved == 0) {
      if (toTheEnd && (kernelCopy || kernelSend)) {
        // Files that state no size (those under /proc) look empty to the kernel copy: a read
        // tells whether they have ended.
        kernelCopy = kernelSend = false;
        continue;
      }
      if (toTheEnd) return true;
      errno = EIO;  // the source grew shorter under us
      return false;
    }
    if (written >= 0) {
      ::sync_file_range(to, written, moved, SYNC_FILE_RANGE_WRITE);
      written += moved;
    }
    if (!toTheEnd) length -= moved;
  }
  return true;
}

// [offset, end) of a source that has a hole in it: the data copied extent by extent, each hole
// left as a hole in `to` by moving its position on; a hole at the end still counts in its size.
bool copySparse(int from, off_t offset, off_t end, int to) {
  off_t at = offset;
  while (at < end) {
    off_t data = ::lseek(from, at, SEEK_DATA);
    if (data < 0) {
      if (errno != ENXIO) return false;
      data = end;  // nothing but a hole from here on
    }
    data = std::min(data, end);
    if (data > at) {
      if (::lseek(to, data - at, SEEK_CUR) < 0) return false;
      at = data;
      continue;
    }
    off_t hole = ::lseek(from, at, SEEK_HOLE);
    if (hole < 0) return false;
    hole = std::min(hole, end);
    if (!copyDense(from, at, to, hole - at)) return false;
    at = hole;
  }
  const off_t size = ::lseek(to, 0, SEEK_CUR);
  struct stat st {};
  if (size < 0 || ::fstat(to, &st) != 0) return false;
  return st.st_size >= size || ::ftruncate(to, size) == 0;
}

}  // namespace

bool copyBytes(int from, std::int64_t offset, int to, std::int64_t length) {
  // A hole in the range stays a hole: a list of a few lines and a long run of zeros must not
  // become gigabytes on the disk.
  struct stat st {};
  if (::fstat(from, &st) == 0 && S_ISREG(st.st_mode)) {
    const std::int64_t end = length == kToTheEnd ? st.st_size : offset + length;
    const off_t hole =
        end <= st.st_size ? ::lseek(from, static_cast<off_t>(offset), SEEK_HOLE) : -1;
    if (hole >= 0 && hole < end) return copySparse(from, static_cast<off_t>(offset), end, to);
  }
  return copyDense(from, offset, to, length);
}

}  // namespace tv::os

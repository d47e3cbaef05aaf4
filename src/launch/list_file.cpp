#include "launch/list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "os/posix.h"
#include "os/retry.h"

namespace tv::launch {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
// Enough for a look two bytes ahead however the file grows after its size was taken.
constexpr std::size_t kSmallestBlock = 512;

// Room for the whole file and the read that finds its end.
std::size_t blockSizeFor(std::int64_t size) {
  if (size < 0 || size >= static_cast<std::int64_t>(kBlockSize)) return kBlockSize;
  return std::max(kSmallestBlock, static_cast<std::size_t>(size) + 1);
}

}  // namespace

ListInput::ListInput(int fd, ReadFailure onFailure, std::int64_t size)
    : fd_(fd),
      onFailure_(onFailure),
      block_(std::make_unique_for_overwrite<char[]>(blockSizeFor(size))),
      blockSize_(blockSizeFor(size)) {}

// Makes `block_[pos_ + ahead]` available unless the data ends first.
bool ListInput::haveByte(std::size_t ahead) {
  while (pos_ + ahead >= length_ && !physicalEnd_) {
    if (pos_ > 0) {
      std::memmove(block_.get(), block_.get() + pos_, length_ - pos_);
      blockOffset_ += static_cast<std::int64_t>(pos_);
      length_ -= pos_;
      pos_ = 0;
    }
    const ssize_t got = os::retryOnInterrupt(
        [&] { return ::read(fd_, block_.get() + length_, blockSize_ - length_); });
    if (got < 0) {
      if (onFailure_ != nullptr) onFailure_(errno);
      physicalEnd_ = true;
    } else if (got == 0) {
      physicalEnd_ = true;
    } else {
      length_ += static_cast<std::size_t>(got);
    }
  }
  return pos_ + ahead < length_;
}

int ListInput::peekSlowly(std::size_t ahead) {
  if (stopped_ || !haveByte(ahead)) return -1;
  for (std::size_t i = 0; i <= ahead; ++i) {
    if (block_[pos_ + i] == kCtrlZ) return -1;
  }
  return static_cast<unsigned char>(block_[pos_ + ahead]);
}

bool visitListEntries(const std::filesystem::path& hostPath,
                      const std::function<void(std::string_view entry)>& visit) {
  os::FileDescriptor fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  ListInput input(fd.get(), nullptr, st.st_size);
  FieldCursor<ListInput> cursor{input};
  takeEntries([&] { return cursor.next(); }, visit);
  return true;
}

}  // namespace tv::launch

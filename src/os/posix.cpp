#include "os/posix.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "os/retry.h"

namespace tv::os {

const std::filesystem::path& ownExecutable() {
  static const std::filesystem::path self = [] {
    // Read straight into room that grows until the whole name fits: read_symlink would first
    // look at the link to size it, a call more on every start.
    std::string name(256, '\0');
    for (;;) {
      const ssize_t length = ::readlink("/proc/self/exe", name.data(), name.size());
      if (length <= 0) return std::filesystem::path();
      if (static_cast<std::size_t>(length) < name.size()) {
        name.resize(static_cast<std::size_t>(length));
        return std::filesystem::path(std::move(name));
      }
      name.resize(2 * name.size());
    }
  }();
  return self;
}

bool writeAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = retryOnInterrupt([&] { return ::write(fd, data, size); });
    if (written < 0) return false;
    if (written == 0) {
      errno = ENOSPC;  // a write that takes nothing means there is no room left
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int FileDescriptor::close() {
  const int result = ::close(fd_);
  fd_ = -1;
  return result;
}

int FileDescriptor::release() noexcept { return std::exchange(fd_, -1); }

SavedDescriptor::SavedDescriptor(int fd, int replacement) : fd_(fd) {
  if (replacement < 0) return;
  saved_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // Without a copy to give back, pointing it elsewhere would be for good.
  if (saved_ < 0) {
    error_ = errno;
    return;
  }
  if (::dup2(replacement, fd) < 0) {
    error_ = errno;
    ::close(saved_);
    saved_ = -1;
  }
}

SavedDescriptor::~SavedDescriptor() {
  if (saved_ < 0) return;
  ::dup2(saved_, fd_);
  ::close(saved_);
}

bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string bytes;
  char block[4096];
  for (;;) {
    const ssize_t got = retryOnInterrupt([&] { return ::read(fd.get(), block, sizeof block); });
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  return bytes;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit) {
  // Opened without waiting, so that a FIFO's open returns at once, and then looked at.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // Read into the string itself, sized for what the file holds and one byte more (to see its
  // end), growing only for a file that grew: no block on the stack to copy from.
  const auto size = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
  std::string bytes(std::min(limit, size + 1), '\0');
  std::size_t used = 0;
  while (used < limit) {
    if (used == bytes.size()) bytes.resize(std::min(limit, 2 * bytes.size() + 4096));
    const ssize_t got =
        retryOnInterrupt([&] { return ::read(fd, bytes.data() + used, bytes.size() - used); });
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(used);
  return bytes;
}

std::optional<char32_t> decodeUtf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return text.size() == 1 ? std::optional<char32_t>(first) : std::nullopt;
  const std::size_t extra = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
  if (text.size() != extra + 1) return std::nullopt;
  char32_t value = first & (0x3Fu >> extra);
  for (std::size_t i = 1; i <= extra; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
  }
  return value;
}

}  // namespace tv::os

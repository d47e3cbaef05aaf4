#include "shell/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tv::shell {

namespace {

constexpr char kCtrlZ = '\x1A';

// Closes the descriptor however the read ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

LineCut cutLine(std::string_view bytes) {
  const std::size_t end = bytes.find_first_of(std::string_view("\n\x1A", 2));
  if (end == std::string_view::npos) {
    if (bytes.empty()) return {};
    return {std::string(bytes), bytes.size()};
  }
  if (bytes[end] == kCtrlZ) {
    if (end == 0) return {};
    return {std::string(bytes.substr(0, end)), end};
  }
  std::string_view text = bytes.substr(0, end);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return {std::string(text), end + 1};
}

std::optional<std::string> BatchFileReader::read() {
  FileDescriptor file(::open(hostFile_.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    missing_ = true;
    return std::nullopt;
  }
  missing_ = false;
  // Batch lines are short: read in small blocks until a line end, a Ctrl-Z or the end of the
  // file is in hand, and never more of the file than that.
  std::string bytes;
  char block[256];
  for (;;) {
    const auto offset = static_cast<off_t>(position_ + bytes.size());
    const ssize_t got = ::pread(file.get(), block, sizeof block, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      missing_ = true;
      return std::nullopt;
    }
    if (got == 0) break;
    const std::string_view fresh(block, static_cast<std::size_t>(got));
    bytes.append(fresh);
    if (fresh.find_first_of(std::string_view("\n\x1A", 2)) != std::string_view::npos) break;
  }
  LineCut cut = cutLine(bytes);
  position_ += cut.consumed;
  return std::move(cut.text);
}

}  // namespace tv::shell

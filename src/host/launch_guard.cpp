#include "host/launch_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "host/temporary_file.h"

namespace tv::host {

namespace {

// Everything fire needs is prepared here while armed, so that the signal-time path only opens,
// writes, renames and closes.
struct Guard {
  std::string folder;
  std::string target;
  std::string temporary;
  std::string bytes;
  mode_t mode = 0644;
};

Guard guard;
volatile sig_atomic_t armed = 0;

}  // namespace

void armLaunchGuard(const std::filesystem::path& hostPath, std::string bytes) {
  armed = 0;
  // A link keeps pointing at the batch: the file it names is the one replaced.
  std::filesystem::path target = hostPath;
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(hostPath, ec))) {
    const std::filesystem::path real = std::filesystem::weakly_canonical(hostPath, ec);
    if (!ec) target = real;
  }
  guard.target = target.string();
  guard.folder = target.parent_path().empty() ? "." : target.parent_path().string();
  guard.temporary = temporaryNameFor(target);
  guard.bytes = std::move(bytes);
  struct stat st {};
  guard.mode = ::stat(guard.target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  armed = 1;
}

void disarmLaunchGuard() { armed = 0; }

void fireLaunchGuard() noexcept {
  removeNamedTemporary();
  if (armed == 0) return;
  armed = 0;
  const int savedErrno = errno;
  (void)replaceFileNow(guard.folder.c_str(), guard.temporary.c_str(), guard.target.c_str(),
                       guard.bytes.data(), guard.bytes.size(), guard.mode);
  errno = savedErrno;
}

namespace {

// Whether the file holds exactly one of two short texts.
bool holdsOneOf(const std::filesystem::path& hostPath, std::string_view a, std::string_view b) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::string bytes(std::max(a.size(), b.size()) + 1, '\0');
  std::size_t length = 0;
  while (length < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + length, bytes.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(length);
  return bytes == a || bytes == b;
}

}  // namespace

int cutToHead(const std::filesystem::path& hostPath, std::string_view head,
              std::string_view baseForm) {
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  int err = 0;
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    err = errno;
  } else {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      err = errno;
    } else if (!S_ISREG(st.st_mode)) {
      err = EISDIR;
    } else if (st.st_size > static_cast<off_t>(head.size()) &&
               ::ftruncate(fd, static_cast<off_t>(head.size())) != 0) {
      err = errno;
    }
    ::close(fd);
  }
  if (err != 0 && holdsOneOf(hostPath, head, baseForm)) return 0;
  return err;
}

}  // namespace tv::host

#include "host/launch_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/posix.h"

namespace tv::host {

namespace {

// Everything fire needs is prepared here while armed, so that the signal-time path only opens,
// writes, renames and closes.
struct Guard {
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
  guard.target = hostPath.string();
  guard.temporary =
      (hostPath.parent_path() / ("." + hostPath.filename().string() + ".tvguard")).string();
  guard.bytes = std::move(bytes);
  struct stat st {};
  guard.mode = ::stat(guard.target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  armed = 1;
}

void disarmLaunchGuard() { armed = 0; }

void fireLaunchGuard() noexcept {
  if (armed == 0) return;
  armed = 0;
  const int savedErrno = errno;
  int fd = ::open(guard.temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, guard.mode);
  if (fd >= 0) {
    (void)::fchmod(fd, guard.mode);  // the umask must not narrow the batch's own mode
    bool ok = writeAll(fd, guard.bytes.data(), guard.bytes.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(guard.temporary.c_str(), guard.target.c_str()) != 0) {
      ::unlink(guard.temporary.c_str());
    }
  }
  errno = savedErrno;
}

}  // namespace tv::host

#include "launch/launch_guard.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "os/end_actions.h"
#include "os/temporary_file.h"

namespace tv::launch {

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
  [[maybe_unused]] static const int slot = os::addEndAction(
      os::EndStep::Files, os::EndOf::Program, [](const void*) noexcept { fireLaunchGuard(); },
      nullptr);
  // A link keeps pointing at the batch: the file it names is the one replaced.
  std::filesystem::path target = hostPath;
  struct stat st {};
  bool there = ::lstat(hostPath.c_str(), &st) == 0;
  if (there && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(hostPath, ec);
    if (!ec) target = real;
    there = ::stat(target.c_str(), &st) == 0;
  }
  guard.target = target.string();
  const std::filesystem::path folder = target.parent_path();
  guard.folder = folder.empty() ? "." : folder.string();
  guard.temporary = os::temporaryNameFor(target);
  guard.bytes = std::move(bytes);
  guard.mode = there ? (st.st_mode & 07777) : 0644;
  armed = 1;
}

void disarmLaunchGuard() { armed = 0; }

void fireLaunchGuard() noexcept {
  if (armed == 0) return;
  armed = 0;
  const int savedErrno = errno;
  (void)os::replaceFileNow(guard.folder.c_str(), guard.temporary.c_str(), guard.target.c_str(),
                           guard.bytes.data(), guard.bytes.size(), guard.mode);
  errno = savedErrno;
}

}  // namespace tv::launch

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/fatal_stop.h"
#include "console/file_channel.h"
#include "console/text_screen.h"
#include "host/keys.h"
#include "os/retry.h"

// The lock that keeps two runs' saves of one file apart.
namespace tv::channel_parts {

namespace fs = std::filesystem;

namespace {

// How long a save waits without a word for the lock another run holds: a save is short.
constexpr std::chrono::milliseconds kQuietWait{500};

constexpr int kBreakStatus = 130;

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> namedNow(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

// The regular file `file`, open for its lock; -1 when it is not there, is no regular file (a
// FIFO or a device is never opened) or cannot be read.
int openLockable(const fs::path& file, Identity& identity) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  identity = {st.st_dev, st.st_ino};
  return fd;
}

// The wait for another run's save, seen on the screen after a moment and given up with Ctrl-C.
class LockWait {
 public:
  explicit LockWait(std::string_view dosPath) : dosPath_(dosPath) {}
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;
  // The picture as it was before the wait was shown.
  ~LockWait() {
    if (!saved_) return;
    detail::screen() = *saved_;
    presentScreen();
  }

  // Until the next look at the lock; ends the program when the user gives the save up.
  void pause() {
    host::Device& device = attachedDevice();
    if (!saved_ && std::chrono::steady_clock::now() - start_ >= kQuietWait) show();
    // With a button down, as for a held button, the wait returns at the next clock tick.
    device.waitForInput(true);
    if (device.hasMouse()) device.pollMouse();
    for (KeyCode key = device.pollKey(); !key.empty(); key = device.pollKey()) {
      if (key == keys::kCtrlC) giveUp();
    }
  }

 private:
  void show() {
    saved_ = detail::screen();
    std::string text =
        " Waiting for another run's save of " + std::string(dosPath_) + " - Ctrl-C gives up ";
    if (text.size() > static_cast<std::size_t>(host::kScreenColumns)) {
      text = " Waiting for another run's save - Ctrl-C gives up ";
    }
    const int first = 1 + (host::kScreenColumns - static_cast<int>(text.size())) / 2;
    for (int column = 1; column <= host::kScreenColumns; ++column) {
      host::Cell& cell = detail::screen().cells.at(host::kScreenRows, column);
      const int at = column - first;
      cell.code = at >= 0 && at < static_cast<int>(text.size())
                      ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(at)])
                      : ' ';
      cell.attr = host::attribute(15, 4);
    }
    presentScreen();
  }

  [[noreturn]] void giveUp() {
    presentScreen();
    attachedDevice().suspend();
    std::fflush(stdout);
    std::fprintf(stdout, "\nSave of %.*s given up.\nThis run's change to the list was not saved.\n",
                 static_cast<int>(dosPath_.size()), dosPath_.data());
    std::fflush(stdout);
    stopProgram(kBreakStatus, false);
  }

  std::string_view dosPath_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::optional<detail::Screen> saved_;
};

// Takes the lock on `fd`, waiting as `wait` says while another run holds it: 0, or the errno
// of a failure.
int lockWaiting(int fd, LockWait& wait) {
  for (;;) {
    if (os::retryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) return 0;
    const int err = errno;
    if (err != EWOULDBLOCK) return err;
    wait.pause();
  }
}

}  // namespace

// The file itself, while it is there: a run waiting for one list's save does not hold up a save
// of another, and no lock file shows in any listing. A save puts a new file in place by rename,
// so a lock taken on a file no longer named is let go and taken again on the file the name has
// now. A file not there yet is made under a lock on its folder, and one that appears meanwhile
// is locked in its turn. A dead holder's lock goes with its descriptors.
int lockForSave(const fs::path& replaced, std::string_view dosPath) {
  LockWait wait(dosPath);
  const std::string folder =
      replaced.parent_path().empty() ? std::string(".") : replaced.parent_path().string();
  for (;;) {
    Identity identity;
    int fd = openLockable(replaced, identity);
    const bool onFile = fd >= 0;
    if (!onFile) {
      fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) fatalStop(openError(errno, fs::path(folder) / "."));
    }
    if (const int err = lockWaiting(fd, wait); err != 0) {
      ::close(fd);
      if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL || err == EBADF) return -1;
      fatalStop(host::fromErrno(err));
    }
    if (onFile) {
      if (namedNow(replaced) == identity) return fd;
    } else {
      Identity appeared;
      const int again = openLockable(replaced, appeared);
      if (again < 0) return fd;
      ::close(again);
    }
    ::close(fd);
  }
}

}  // namespace tv::channel_parts

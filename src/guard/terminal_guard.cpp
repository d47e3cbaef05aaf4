#include "guard/terminal_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "os/detached_start.h"
#include "os/end_actions.h"
#include "os/posix.h"
#include "os/retry.h"
#include "os/terminal_modes.h"

namespace tv::app {

namespace {

// The notes tv sends its watcher after the modes.
constexpr char kChooserHas = 'T';
constexpr char kChooserGaveBack = 'G';
constexpr int kWatcherPipe = 3;

// The modes as the shell had them, and the screen, the mouse and the cursor as it left them.
void giveBack(int inputFd, int outputFd, const termios& modes) {
  os::giveTerminalBack(inputFd, outputFd, modes, true);
}

}  // namespace

TerminalGuard::TerminalGuard(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
  noted_ = ::tcgetattr(inputFd_, &modes_) == 0;
}

TerminalGuard::~TerminalGuard() { os::removeEndAction(endAction_); }

std::string TerminalGuard::restoreIfChanged(int batchStatus) const {
  if (!noted_) return "";
  termios now{};
  if (::tcgetattr(inputFd_, &now) == 0 && os::sameModes(now, modes_)) return "";
  giveBack(inputFd_, outputFd_, modes_);
  return terminalRestoredMessage(batchStatus);
}

bool TerminalGuard::canWatch() const { return noted_ && os::canStartSelfDetached(); }

host::Status TerminalGuard::startWatcher() {
  if (!noted_) return host::Failure{"the terminal's modes were not noted"};
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return host::failureOf("the watcher's pipe", errno);
  watcher_ = os::startSelfDetached(kWatcherName, pipeFds[0]);
  ::close(pipeFds[0]);
  watcherFd_ = pipeFds[1];
  if (watcher_ < 0) {
    endWatcher();
    return host::Failure{std::string("cannot start ") + kWatcherName};
  }
  if (!os::writeAll(pipeFds[1], reinterpret_cast<const char*>(&modes_), sizeof modes_)) {
    const host::Failure failure = host::failureOf("the watcher's pipe", errno);
    endWatcher();
    return failure;
  }
  if (endAction_ < 0) {
    endAction_ = os::addEndAction(
        os::EndStep::Notes, os::EndOf::Process,
        [](const void* guard) noexcept {
          static_cast<const TerminalGuard*>(guard)->chooserGaveTerminalBack();
        },
        this);
  }
  return {};
}

void TerminalGuard::endWatcher() {
  os::removeEndAction(std::exchange(endAction_, -1));
  if (watcherFd_ >= 0) ::close(watcherFd_);
  watcherFd_ = -1;
  if (watcher_ < 0) return;
  const pid_t watcher = std::exchange(watcher_, -1);
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, watcher, 0));
  if (ended >= 0) {
    pollfd fd = {ended, POLLIN, 0};
    os::retryOnInterrupt([&] { return ::poll(&fd, 1, 1000); });
    ::close(ended);
  }
  int status = 0;
  ::waitpid(watcher, &status, WNOHANG);
}

void TerminalGuard::chooserHasTerminal() const noexcept {
  if (watcherFd_ >= 0) os::writeAll(watcherFd_, &kChooserHas, 1);
}

void TerminalGuard::chooserGaveTerminalBack() const noexcept {
  if (watcherFd_ >= 0) os::writeAll(watcherFd_, &kChooserGaveBack, 1);
}

int watchTerminal() {
  // What the terminal sends the foreground is for the programs of the run; a background
  // process may still give the modes back.
  for (const int signalNumber : {SIGINT, SIGQUIT, SIGTTOU}) ::signal(signalNumber, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::prctl(PR_SET_NAME, "tv-watch", 0, 0, 0);
  termios modes{};
  std::size_t have = 0;
  while (have < sizeof modes) {
    const ssize_t got = os::retryOnInterrupt([&] {
      return ::read(kWatcherPipe, reinterpret_cast<char*>(&modes) + have, sizeof modes - have);
    });
    if (got <= 0) return 0;
    have += static_cast<std::size_t>(got);
  }
  bool chooserHas = false;
  char notes[64];
  for (;;) {
    const ssize_t got =
        os::retryOnInterrupt([&] { return ::read(kWatcherPipe, notes, sizeof notes); });
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (notes[i] == kChooserHas) chooserHas = true;
      if (notes[i] == kChooserGaveBack) chooserHas = false;
    }
  }
  // tv is gone: every writer of the pipe has ended.
  if (chooserHas) giveBack(STDIN_FILENO, STDOUT_FILENO, modes);
  return 0;
}

std::string terminalRestoredMessage(int batchStatus) {
  const int signalNumber = batchStatus - 128;
  if (signalNumber > 0 && signalNumber < NSIG) {
    const char* name = ::sigabbrev_np(signalNumber);
    return "the batch was ended by signal " + std::to_string(signalNumber) +
           (name != nullptr ? std::string(" (SIG") + name + ")" : "") +
           " and left the terminal changed; the terminal was restored";
  }
  return "the batch ended with status " + std::to_string(batchStatus) +
         " and left the terminal changed; the terminal was restored";
}

}  // namespace tv::app

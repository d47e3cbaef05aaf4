#include "terminal_guard.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "host/posix.h"

namespace tv::app {

namespace {

// Back to the normal screen, mouse reports of every kind off, attributes reset, cursor shown.
constexpr std::string_view kGiveBack =
    "\x1b[?1049l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[m\x1b[?25h";

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

TerminalGuard::TerminalGuard(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
  noted_ = ::tcgetattr(inputFd_, &modes_) == 0;
}

std::string TerminalGuard::restoreIfChanged(int batchStatus) const {
  if (!noted_) return "";
  termios now{};
  if (::tcgetattr(inputFd_, &now) == 0 && sameModes(now, modes_)) return "";
  ::tcsetattr(inputFd_, TCSANOW, &modes_);
  if (::isatty(outputFd_) == 1) host::writeAll(outputFd_, kGiveBack);
  return terminalRestoredMessage(batchStatus);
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

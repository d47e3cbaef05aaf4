#include "os/terminal_modes.h"

#include <unistd.h>

#include <cstring>
#include <string_view>

#include "os/posix.h"

namespace tv::os {

namespace {

// Back to the normal screen, mouse reports of every kind off, attributes reset, cursor shown.
constexpr std::string_view kScreenBack =
    "\x1b[?1049l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[m\x1b[?25h";

}  // namespace

std::optional<termios> terminalModes(int fd) {
  termios modes{};
  if (::tcgetattr(fd, &modes) != 0) return std::nullopt;
  return modes;
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void giveTerminalBack(int inputFd, int outputFd, const termios& modes, bool screenToo) noexcept {
  ::tcsetattr(inputFd, TCSANOW, &modes);
  if (screenToo && ::isatty(outputFd) == 1) writeAll(outputFd, kScreenBack);
}

}  // namespace tv::os

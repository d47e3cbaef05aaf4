#pragma once

#include <termios.h>

#include <optional>

namespace tv::os {

// The modes of the terminal on `fd` now; nothing when it is no terminal.
std::optional<termios> terminalModes(int fd);

// Whether a program left the modes as they were.
bool sameModes(const termios& a, const termios& b);

// Puts the modes back; with `screenToo` (a full-screen program such as the chooser ended without
// a word) also the normal screen, every kind of mouse report off, attributes reset and the cursor
// shown on `outputFd` when it is a terminal. Async-signal-safe.
void giveTerminalBack(int inputFd, int outputFd, const termios& modes, bool screenToo) noexcept;

}  // namespace tv::os

#pragma once

#include <cstdint>

#include "console/console.h"
#include "host/cell_buffer.h"

// The console's text screen as its own operations and the line editor share it.
namespace tv::detail {

inline constexpr int kScrollBottom = 24;  // rows 1 to 24 scroll; row 25 never does

struct Screen {
  host::CellBuffer cells;
  int row = 1;
  // 81 after a character in column 80: the wrap happens only when another character follows, so
  // that a line end after a full row moves down by one row, not two.
  int column = 1;
  bool cursorVisible = false;
  int foreground = 7;
  int background = 0;
  int border = 0;
};

// The screen of the console's state (console_state.h).
Screen& screen();

std::uint8_t currentAttribute();
void scrollUp();
void beep();
// The next key; shows the screen and waits while none is waiting.
KeyCode waitForKey();
// True once after the timer slept to a tick boundary with no other wait since: a held button's
// poll then waits no more, so that one repeat of a held button takes one tick, not two.
bool takeClockWait();

}  // namespace tv::detail

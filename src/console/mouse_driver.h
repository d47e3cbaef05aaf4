#pragma once

#include <cstdint>

namespace tv {

// The mouse driver's registers: the function asked for, then the button state and the pointer
// position in virtual units (8 per cell, 0 to 632 across and 0 to 192 down).
struct MouseRegisters {
  std::int16_t function = 0;
  std::int16_t buttons = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
};

inline constexpr int kMouseUnitsPerCell = 8;

// The virtual position of column or row `cell` (from 1).
constexpr std::int16_t mouseUnitsOf(int cell) {
  return static_cast<std::int16_t>(kMouseUnitsPerCell * (cell - 1));
}

// Calls the driver with registers.function 1 (show the pointer), 2 (hide it) or 3 (read the
// buttons and the position, which it sets). Without a mouse it changes nothing and returns false.
bool callMouseDriver(MouseRegisters& registers);

// True when the last poll found a button down; the console then waits at most a tick.
bool mouseButtonDown();
// Whether the pointer was last shown. The terminal shows its own pointer, so this is all the
// driver keeps of it.
bool pointerVisible();

// What the program's click handler redraws with when a click moves what it shows. The driver
// keeps it, so that a newly attached device starts without one: the program hands it over after
// the attach.
void setClickRedraw(void (*redraw)());
// Calls it; nothing when there is none.
void clickRedraw();

}  // namespace tv

#include "console/mouse_driver.h"

#include <algorithm>
#include <cstdint>

#include "console/console.h"
#include "console/console_state.h"
#include "console/text_screen.h"
#include "host/cell_buffer.h"

namespace tv {

namespace {

detail::MouseDriverState& driver() { return detail::console.mouse; }

bool haveMouse() { return deviceAttached() && attachedDevice().hasMouse(); }

std::int16_t virtualCoordinate(int cell, int cells) {
  // The driver keeps the pointer inside the 80x25 screen, whatever the terminal reports.
  return mouseUnitsOf(std::clamp(cell, 1, cells));
}

void poll(MouseRegisters& registers) {
  host::Device& device = attachedDevice();
  // The click handler polls in a loop while a button is held: let the screen show what it drew
  // and wait for the next report, or the next tick boundary at most. Right after the timer
  // slept to a boundary that wait is already done.
  const bool clockWaited = detail::takeClockWait();
  if (driver().buttonDown) {
    presentScreen();
    if (!clockWaited) device.waitForInput(true);
  }
  const host::MouseReport report = device.pollMouse();
  registers.buttons = static_cast<std::int16_t>(report.buttons);
  registers.x = virtualCoordinate(report.column, host::kScreenColumns);
  registers.y = virtualCoordinate(report.row, host::kScreenRows);
  driver().buttonDown = report.buttons != 0;
}

}  // namespace

bool callMouseDriver(MouseRegisters& registers) {
  if (!haveMouse()) return false;
  switch (registers.function) {
    case 1:
      driver().visible = true;
      break;
    case 2:
      driver().visible = false;
      break;
    case 3:
      poll(registers);
      break;
    default:
      break;
  }
  return true;
}

bool mouseButtonDown() { return driver().buttonDown; }

bool pointerVisible() { return driver().visible; }

void setClickRedraw(void (*redraw)()) { driver().clickRedraw = redraw; }

void clickRedraw() {
  if (driver().clickRedraw != nullptr) driver().clickRedraw();
}

}  // namespace tv

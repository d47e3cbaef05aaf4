#include "console/mouse_driver.h"

#include <algorithm>
#include <cstdint>

#include "console/console.h"
#include "console/mouse_driver_state.h"
#include "control/run_state.h"
#include "host/cell_buffer.h"

namespace tv {

namespace {

bool visible = false;
bool buttonDown = false;

bool haveMouse() { return deviceAttached() && attachedDevice().hasMouse(); }

std::int16_t virtualCoordinate(int cell, int cells) {
  // The driver keeps the pointer inside the 80x25 screen, whatever the terminal reports.
  return static_cast<std::int16_t>(8 * (std::clamp(cell, 1, cells) - 1));
}

}  // namespace

void showPointer() {
  if (!haveMouse()) return;
  state.mouseFunction = 1;
  visible = true;
}

void hidePointer() {
  if (!haveMouse()) return;
  state.mouseFunction = 2;
  visible = false;
}

void pollMouse() {
  if (!haveMouse()) return;
  state.mouseFunction = 3;
  host::Device& device = attachedDevice();
  if (buttonDown) {
    // The click handler polls in a loop while a button is held: let the screen show what it drew
    // and wait for the next report, or a tick at most.
    presentScreen();
    device.waitForInput(true);
  }
  const host::MouseReport report = device.pollMouse();
  state.mouseButtons = static_cast<std::int16_t>(report.buttons);
  state.mouseX = virtualCoordinate(report.column, host::kScreenColumns);
  state.mouseY = virtualCoordinate(report.row, host::kScreenRows);
  buttonDown = report.buttons != 0;
}

bool mouseButtonDown() { return buttonDown; }

bool pointerVisible() { return visible; }

namespace detail {

void resetMouseDriver() {
  visible = false;
  buttonDown = false;
}

}  // namespace detail

}  // namespace tv

#include "mouse/mouse_calls.h"

#include <cstdint>

#include "console/mouse_driver.h"
#include "state/run_state.h"

namespace tv {

namespace {

void callDriver(std::int16_t function) {
  MouseRegisters registers{function, state.mouseButtons, state.mouseX, state.mouseY};
  if (!callMouseDriver(registers)) return;
  state.mouseButtons = registers.buttons;
  state.mouseX = registers.x;
  state.mouseY = registers.y;
}

}  // namespace

void showPointer() { callDriver(1); }

void hidePointer() { callDriver(2); }

void pollMouse() { callDriver(3); }

}  // namespace tv

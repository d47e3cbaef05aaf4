#include "mouse/click.h"

#include <cmath>

#include "console/console.h"
#include "host/keys.h"
#include "mouse/mouse_calls.h"
#include "state/run_state.h"

namespace tv {

namespace {

bool onListRows() {
  return state.mouseX > 120 && state.mouseX < 496 && state.mouseY > 64 && state.mouseY < 128;
}

bool acrossTheList() { return state.mouseX > 120 && state.mouseX < 496; }

void (*listRedraw)() = nullptr;

void drawList() {
  if (listRedraw != nullptr) listRedraw();
}

}  // namespace

std::int16_t clickRow() {
  return static_cast<std::int16_t>(std::floor(static_cast<double>(state.mouseY) / 8.0 - 8.0));
}

void setListRedraw(void (*redraw)()) { listRedraw = redraw; }

void handleClick() {
  if (state.mouseY == 144) {
    if (state.mouseX > 136 && state.mouseX < 208) {
      locate(23, 40);
      state.key = "O";
    }
    if (state.mouseX > 232 && state.mouseX < 304) {
      locate(23, 40);
      state.key = "D";
    }
    if (state.mouseX > 328 && state.mouseX < 400) {
      locate(23, 40);
      state.key = "N";
    }
    if (state.mouseX > 424 && state.mouseX < 496) {
      locate(23, 40);
      state.key = "C";
    }
  }
  // A button acts once, when it is released or the pointer leaves its row.
  while (state.mouseButtons != 0 && state.mouseY == 144) {
    pollMouse();
  }

  if (state.mouseY == 64 && state.mouseX == 504) {
    locate(23, 40);
    state.key = keys::kUp;
  }
  if (state.mouseY == 120 && state.mouseX == 504) {
    locate(23, 40);
    state.key = keys::kDown;
  }

  if (clickRow() == state.selRow && onListRows() && clickRow() <= state.nextFree - 1) {
    hidePointer();
    state.key = keys::kEnter;
  }
  if (clickRow() != state.selRow && onListRows() && clickRow() <= state.nextFree - 1) {
    state.selRow = clickRow();
    hidePointer();
    drawList();
  }

  if (acrossTheList() && (state.mouseY == 56 || state.mouseY == 64)) {
    hidePointer();
    state.key = keys::kUp;
  }
  if (acrossTheList() && state.mouseY == 128) {
    hidePointer();
    state.key = keys::kDown;
  }

  // Held on the highlighted row the click stays one click; a drag moves on to the next row.
  while (state.mouseButtons != 0 && clickRow() == state.selRow && state.mouseX != 504) {
    pollMouse();
  }

  // One repeat per clock step while held on an arrow. A reading below the stamp means the clock
  // went back to 0 at midnight: the step has come.
  const double stamp = timerSeconds();
  for (;;) {
    const double now = timerSeconds();
    if (now >= stamp + static_cast<double>(0.01f) || now < stamp) {
      break;
    }
  }
}

}  // namespace tv

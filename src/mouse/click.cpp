#include "mouse/click.h"

#include "console/console.h"
#include "host/keys.h"
#include "host/rounding.h"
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
  return static_cast<std::int16_t>(host::wholeBelow(static_cast<double>(state.mouseY) / 8.0 - 8.0));
}

void setListRedraw(void (*redraw)()) { listRedraw = redraw; }

namespace {

// The four buttons of row 19 (y 144): the open span of x over which each is pressed.
struct ButtonZone {
  int left;
  int right;
  const char* key;
};
constexpr ButtonZone kButtonZones[] = {
    {136, 208, "O"}, {232, 304, "D"}, {328, 400, "N"}, {424, 496, "C"}};

constexpr int kButtonRowY = 144;
constexpr int kArrowX = 504;

void pressedButton() {
  if (state.mouseY != kButtonRowY) return;
  for (const ButtonZone& zone : kButtonZones) {
    if (state.mouseX > zone.left && state.mouseX < zone.right) {
      locate(23, 40);
      state.key = zone.key;
    }
  }
}

void scrollArrows() {
  if (state.mouseY == 64 && state.mouseX == kArrowX) {
    locate(23, 40);
    state.key = keys::kUp;
  }
  if (state.mouseY == 120 && state.mouseX == kArrowX) {
    locate(23, 40);
    state.key = keys::kDown;
  }
}

void listRows() {
  if (clickRow() == state.selRow && onListRows() && clickRow() <= state.nextFree - 1) {
    hidePointer();
    state.key = keys::kEnter;
  }
  if (clickRow() != state.selRow && onListRows() && clickRow() <= state.nextFree - 1) {
    state.selRow = clickRow();
    hidePointer();
    drawList();
  }
}

void aroundTheListRows() {
  if (acrossTheList() && (state.mouseY == 56 || state.mouseY == 64)) {
    hidePointer();
    state.key = keys::kUp;
  }
  if (acrossTheList() && state.mouseY == 128) {
    hidePointer();
    state.key = keys::kDown;
  }
}

// One repeat per clock step while held on an arrow. A reading below the stamp means the clock
// went back to 0 at midnight: the step has come.
void waitForTheNextClockStep() {
  const double stamp = timerSeconds();
  for (;;) {
    const double now = timerSeconds();
    if (now >= stamp + static_cast<double>(0.01f) || now < stamp) {
      break;
    }
  }
}

}  // namespace

void handleClick() {
  pressedButton();
  // A button acts once, when it is released or the pointer leaves its row.
  while (state.mouseButtons != 0 && state.mouseY == kButtonRowY) {
    pollMouse();
  }
  scrollArrows();
  listRows();
  aroundTheListRows();
  // Held on the highlighted row the click stays one click; a drag moves on to the next row.
  while (state.mouseButtons != 0 && clickRow() == state.selRow && state.mouseX != kArrowX) {
    pollMouse();
  }
  waitForTheNextClockStep();
}

}  // namespace tv

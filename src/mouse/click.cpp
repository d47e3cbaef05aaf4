#include "mouse/click.h"

#include "console/console.h"
#include "console/mouse_driver.h"
#include "host/keys.h"
#include "host/rounding.h"
#include "mouse/mouse_calls.h"
#include "state/layout.h"
#include "state/run_state.h"

namespace tv {

namespace {

using namespace layout;

// Whether a virtual position lies on the cells `first` to `last`: strictly between the positions
// of the cells either side.
bool onCells(int position, int first, int last) {
  return position > mouseUnitsOf(first - 1) && position < mouseUnitsOf(last + 1);
}

bool acrossTheList() { return onCells(state.mouseX, kListColumn, kListLastColumn); }

bool onListRows() { return acrossTheList() && onCells(state.mouseY, kListTop, kListBottom); }

bool onRow(int row) { return state.mouseY == mouseUnitsOf(row); }

void drawList() { clickRedraw(); }

}  // namespace

std::int16_t clickRow() {
  const double screenRow =
      host::wholeBelow(static_cast<double>(state.mouseY) / kMouseUnitsPerCell) + 1.0;
  return static_cast<std::int16_t>(listRowOfScreenRow(static_cast<int>(screenRow)));
}

void setListRedraw(void (*redraw)()) { setClickRedraw(redraw); }

namespace {

// The key each button stands for, from the left.
constexpr const char* kButtonKeys[kButtonCount] = {"O", "D", "N", "C"};

// The pointer at the arrow column (the scroll bar's arrows and the track between them).
bool onArrowColumn() { return state.mouseX == mouseUnitsOf(kArrowColumn); }

void pressedButton() {
  if (!onRow(kButtonRow)) return;
  for (int b = 0; b < kButtonCount; ++b) {
    if (onCells(state.mouseX, buttonColumn(b), buttonColumn(b) + kButtonWidth - 1)) {
      locate(kClickCursorRow, kClickCursorColumn);
      state.key = kButtonKeys[b];
    }
  }
}

void scrollArrows() {
  if (onRow(kUpArrowRow) && onArrowColumn()) {
    locate(kClickCursorRow, kClickCursorColumn);
    state.key = keys::kUp;
  }
  if (onRow(kDownArrowRow) && onArrowColumn()) {
    locate(kClickCursorRow, kClickCursorColumn);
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
  // The Choices line and the blank row above the list, and the line below it.
  if (acrossTheList() && (onRow(kChoicesTop) || onRow(kListTop - 1))) {
    hidePointer();
    state.key = keys::kUp;
  }
  if (acrossTheList() && onRow(kChoicesBottom)) {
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
  while (state.mouseButtons != 0 && onRow(kButtonRow)) {
    pollMouse();
  }
  scrollArrows();
  listRows();
  aroundTheListRows();
  // Held on the highlighted row the click stays one click; a drag moves on to the next row.
  while (state.mouseButtons != 0 && clickRow() == state.selRow && !onArrowColumn()) {
    pollMouse();
  }
  waitForTheNextClockStep();
}

}  // namespace tv

#include "control/main_loop.h"

#include <cstdint>
#include <string>

#include "console/console.h"
#include "control/list_commands.h"
#include "host/keys.h"
#include "host/text.h"
#include "mouse/click.h"
#include "mouse/mouse_calls.h"
#include "screen/buttons.h"
#include "screen/list_view.h"
#include "state/layout.h"
#include "state/run_state.h"

namespace tv {

namespace {

using layout::kListRows;
using layout::kPageStep;

// One key and one mouse poll; a left click turns into the key it stands for.
void readInput() {
  state.key = readKey();
  // A terminal user's way out: Ctrl-C (and Ctrl-\, which the terminal gives as Ctrl-C) is Esc.
  if (state.key == keys::kCtrlC) {
    state.key = keys::kEsc;
  }
  showPointer();
  pollMouse();
  if (state.mouseButtons == 1) {
    handleClick();
  }
  if (!state.key.empty()) {
    hidePointer();
  }
}

void pageKeys() {
  if (state.key == keys::kPgUp) {
    if (state.topRow > kPageStep) {
      state.selRow = 1;
      state.topRow = static_cast<std::int16_t>(state.topRow - kPageStep);
    } else {
      state.topRow = 0;
    }
    drawList();
  }
  if (state.key == keys::kPgDn) {
    // Only while the page after it would show all its rows but the last.
    if (state.nextFree - (kPageStep + kListRows - 1) > state.topRow) {
      state.selRow = 4;
      state.topRow = static_cast<std::int16_t>(state.topRow + kPageStep);
    } else {
      state.key = keys::kDown;
    }
    drawList();
  }
}

void lineKeys() {
  if (state.key == keys::kUp) {
    if (state.selRow > 1) {
      --state.selRow;
      drawList();
    } else if (state.topRow > 0) {
      --state.topRow;
      drawList();
    }
  }
  if (state.key == keys::kDown && state.selRow == kListRows) {
    if (state.topRow + state.selRow < state.nextFree - 1) {
      ++state.topRow;
      drawList();
    }
  }
  if (state.key == keys::kDown && state.nextFree - 1 > state.selRow && state.selRow < kListRows) {
    ++state.selRow;
    drawList();
  }
}

void focusKeys() {
  if (state.key == keys::kLeft && state.buttonFocus > 0) {
    --state.buttonFocus;
    drawButtons();
  }
  if (state.key == keys::kRight && state.buttonFocus < layout::kButtonCount - 1) {
    ++state.buttonFocus;
    drawButtons();
  }
}

// New and Delete; true when the key ends the loop.
bool commandKeys() {
  if (host::upperCased(state.key) == "N") {
    addEntry();
  }
  if (host::upperCased(state.key) == "D") {
    deleteEntry();
  }
  const std::string command = host::upperCased(state.key);
  return command == "O" || command == "C" || state.key == keys::kEsc;
}

}  // namespace

void tabStep() {
  if (state.selRow == 0) {
    state.key = keys::kDown;
    return;
  }
  // The Right test later in the same pass raises -1 to 0, so Cancel wraps to Ok.
  if (state.buttonFocus >= layout::kButtonCount - 1) {
    state.buttonFocus = -1;
  }
  state.key = keys::kRight;
}

void focusedButtonKey() {
  switch (state.buttonFocus) {
    case 0:
      state.key = "O";
      break;
    case 1:
      state.key = "D";
      break;
    case 2:
      state.key = "N";
      break;
    case 3:
      state.key = "C";
      break;
    default:
      break;
  }
}

// The order of the tests is part of the behaviour: several of them rewrite `key` for the tests
// after them in the same pass.
void mainLoop() {
  setListRedraw(drawList);
  for (;;) {
    readInput();
    if (state.key == keys::kEnter) {
      focusedButtonKey();
    }
    pageKeys();
    if (state.key == keys::kUp && state.selRow == 0) {
      state.key = keys::kDown;
    }
    if (state.key == keys::kTab || state.key == keys::kShiftTab) {
      tabStep();
    }
    lineKeys();
    focusKeys();
    if (commandKeys()) {
      return;
    }
  }
}

}  // namespace tv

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
#include "state/run_state.h"

namespace tv {

void tabStep() {
  if (state.selRow == 0) {
    state.key = keys::kDown;
    return;
  }
  // The Right test later in the same pass raises -1 to 0, so Cancel wraps to Ok.
  if (state.buttonFocus >= 3) {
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
    state.key = readKey();
    showPointer();
    pollMouse();
    if (state.mouseButtons == 1) {
      handleClick();
    }
    if (!state.key.empty()) {
      hidePointer();
    }
    if (state.key == keys::kEnter) {
      focusedButtonKey();
    }
    if (state.key == keys::kPgUp) {
      if (state.topRow > 6) {
        state.selRow = 1;
        state.topRow = static_cast<std::int16_t>(state.topRow - 6);
      } else {
        state.topRow = 0;
      }
      drawList();
    }
    if (state.key == keys::kPgDn) {
      if (state.nextFree - 12 > state.topRow) {
        state.selRow = 4;
        state.topRow = static_cast<std::int16_t>(state.topRow + 6);
      } else {
        state.key = keys::kDown;
      }
      drawList();
    }
    if (state.key == keys::kUp && state.selRow == 0) {
      state.key = keys::kDown;
    }
    if (state.key == keys::kTab) {
      tabStep();
    }
    if (state.key == keys::kShiftTab) {
      tabStep();
    }
    if (state.key == keys::kUp) {
      if (state.selRow > 1) {
        --state.selRow;
        drawList();
      } else if (state.topRow > 0) {
        --state.topRow;
        drawList();
      }
    }
    if (state.key == keys::kDown && state.selRow == 7) {
      if (state.topRow + state.selRow < state.nextFree - 1) {
        ++state.topRow;
        drawList();
      }
    }
    if (state.key == keys::kDown && state.nextFree - 1 > state.selRow && state.selRow < 7) {
      ++state.selRow;
      drawList();
    }
    if (state.key == keys::kLeft && state.buttonFocus > 0) {
      --state.buttonFocus;
      drawButtons();
    }
    if (state.key == keys::kRight && state.buttonFocus < 3) {
      ++state.buttonFocus;
      drawButtons();
    }
    if (host::upperCased(state.key) == "N") {
      addEntry();
    }
    if (host::upperCased(state.key) == "D") {
      deleteEntry();
    }
    const std::string command = host::upperCased(state.key);
    if (command == "O" || command == "C" || state.key == keys::kEsc) {
      return;
    }
  }
}

}  // namespace tv

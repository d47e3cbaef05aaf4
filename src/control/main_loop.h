#pragma once

namespace tv {

// The key loop: one key and one mouse poll per pass, then one chain of tests on `key`. Returns
// when `key` is "O", "C" (either case) or Esc.
void mainLoop();

// Tab and Shift-Tab: Down while no row is highlighted, otherwise Right, wrapping from Cancel
// back to Ok.
void tabStep();

// Enter: `key` becomes the letter of the focused button.
void focusedButtonKey();

}  // namespace tv

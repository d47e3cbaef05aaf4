#pragma once

namespace tv {

// The four buttons with their shadows on the button strip; the one of buttonFocus in the focus
// colours, the key letter of each caption in bright white.
void drawButtons();

}  // namespace tv

#pragma once

namespace tv {

// The static part of the screen: outer box with its shadow, the Launch and Into labels, the
// Choices box with its scroll arrows and the button strip. Sets nameFieldWidth to 44. Expects a
// screen just cleared to bright white on blue.
void drawFrame();

// The dark-grey button strip on rows 18 to 20 alone, as the frame draws it; the New command
// puts it back with this after its input box.
void drawButtonStrip();

}  // namespace tv

#pragma once

namespace tv {

// The static part of the screen: outer box with its shadow, the Launch and Into labels, the
// Choices box with its scroll arrows and the button strip. Sets nameFieldWidth to the field
// width. Expects a screen just cleared to bright white on blue.
void drawFrame();

// The dark-grey button strip alone, as the frame draws it; the New command puts it back with
// this after its input box.
void drawButtonStrip();

// The New box in the button strip's place. Leaves the cursor where the typed text goes, in the
// colours it is typed in.
void drawNewBox();

// The screen start-up begins from: text mode, 80x25, cleared to bright white on blue, with the
// button captions set.
void clearStartScreen();

// clearStartScreen, then the frame and the buttons: the screen as start-up draws it before the
// list.
void drawStartScreen();

}  // namespace tv

#pragma once

#include <cstdint>

namespace tv {

// The list window row under the pointer: rows 10 to 16 of the screen give 1 to 7.
std::int16_t clickRow();

// Turns a press of the left button into the key the keyboard would give, or moves the list
// highlight to the clicked row; waits while the button is held on the button row or on the
// highlighted row, then for the next clock step.
void handleClick();

// How handleClick redraws the list when a click moves the highlight. The mouse layer draws
// nothing itself; the main loop hands it the list view's drawList.
void setListRedraw(void (*redraw)());

}  // namespace tv

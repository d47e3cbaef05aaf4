#pragma once

namespace tv {

// The three mouse driver functions; each exchanges mouseFunction, mouseButtons, mouseX and
// mouseY of the run state with the driver. Without a mouse they do nothing.
void showPointer();
void hidePointer();
void pollMouse();

// True when the last pollMouse found a button down; the console then waits at most a tick.
bool mouseButtonDown();
// Whether showPointer has made the pointer visible. The terminal shows its own pointer, so this
// is all the driver keeps of it.
bool pointerVisible();

}  // namespace tv

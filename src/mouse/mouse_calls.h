#pragma once

namespace tv {

// The chooser's three mouse driver calls; each exchanges mouseButtons, mouseX and mouseY of the
// run state with the driver. Without a mouse they do nothing.
void showPointer();
void hidePointer();
void pollMouse();

}  // namespace tv

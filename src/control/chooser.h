#pragma once

namespace tv {

// One whole run of the chooser on the attached device: start-up, the main key loop and the exit
// sequence. Returns when the run is done; a fatal stop, or a run that named no file, ends the
// program (host::leaveProgram).
void runChooser();

}  // namespace tv

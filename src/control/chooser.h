#pragma once

namespace tv {

// One whole run of the chooser on the attached device: start-up, the main key loop and the exit
// sequence. Returns when the run is done; a fatal stop, or a run that named no file, ends the
// program (os::leaveProgram).
void runChooser();

// Ok on the entry the chooser highlights at the start (the command line's program when it names
// one, else the list's first entry), without waiting for a key: start-up, then the exit sequence
// as Ok runs it. False when the list holds no program: the launch batch is then left in its base
// form and the list as it was.
bool runFirstEntry();

}  // namespace tv

#pragma once

namespace tv::app {

// The chooser as a program, on the terminal of standard input and output: what tvchoose's main()
// does, for tv to run in a child of its own without loading tvchoose. It ends the process when
// the chooser ends; it returns only the status of a start that failed.
int runChooserProgram(int argc, char** argv);

}  // namespace tv::app

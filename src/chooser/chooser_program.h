#pragma once

namespace tv::app {

// The chooser as a program, on the terminal of standard input and output: what tvchoose's main()
// does, for tv to run in a child of its own without loading tvchoose. It ends the process when
// the chooser ends; it returns only the status of a start that failed.
int runChooserProgram(int argc, char** argv);

// The chooser's Ok on the first entry, or on the command line's program, with no screen and no
// key: for tv --first, which needs no terminal. Nothing of its own goes to standard output (a
// failure's message goes to standard error), so the launched program's output is all there is.
// 0 when the launch lines are written; 1, after saying so, when the list holds no program.
int runFirstEntryProgram(int argc, char** argv);

}  // namespace tv::app

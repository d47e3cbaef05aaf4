#pragma once

#include <string>

namespace tv {

// Rewrites the launch batch: the four lines that started the chooser unchanged, then, after Ok,
// the lines that run the program path on the target file.
void writeLaunchBatch();

// The exit sequence: takes the highlighted entry as the program, saves the list, rewrites the
// launch batch and leaves the terminal; the program ends when its run returns.
void exitSequence();

// The exit sequence without the list: for a run that named no file.
[[noreturn]] void exitWithoutList();

}  // namespace tv

#pragma once

#include <string>

namespace tv {

// The launch batch that starts the chooser and is rewritten by it.
inline constexpr const char* kLaunchBatchPath = "C:\\Tavelorn\\TV.Bat";

// The 88 bytes of the launch batch without launch lines: what the batch holds after Cancel or
// Esc, and what a run that ends early leaves behind.
std::string launchBatchBaseForm();

// Rewrites the launch batch: the four lines that started the chooser unchanged, then, after Ok,
// the lines that run the chosen program on the target file.
void writeLaunchBatch();

// The exit sequence: saves the list, rewrites the launch batch and ends the program.
[[noreturn]] void exitSequence();

// The exit sequence without the list: for a run that named no file.
[[noreturn]] void exitWithoutList();

}  // namespace tv

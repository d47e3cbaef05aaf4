#pragma once

namespace tv {

// Splits `commandLine` into `programPath`, `targetFile` and `listName`; `targetFile` stays
// empty when the line names no file.
void parseCommandLine();

// Prepares the screen, parses the command tail, loads and draws the list. Without a file name
// on the command line it rewrites the launch batch in its base form and ends the program.
void startUp();

}  // namespace tv

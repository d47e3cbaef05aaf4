#pragma once

namespace tv {

// Makes the highlighted entry, when it is not empty, the program path and splits the program
// path into driveSpec, dirPath and programFile.
void splitProgramPath();

}  // namespace tv

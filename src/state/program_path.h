#pragma once

namespace tv {

// Makes the highlighted entry, when it is not empty, the program path: the program that the Into
// field shows and that Ok launches.
void takeHighlightedProgram();

}  // namespace tv

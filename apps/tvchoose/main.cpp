#include "chooser/chooser_program.h"

int main(int argc, char** argv) { return tv::app::runChooserProgram(argc, argv); }

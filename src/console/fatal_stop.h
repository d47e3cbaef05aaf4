#pragma once

#include <source_location>

#include "host/dos_error.h"

namespace tv {

// The program's only failure path: gives the terminal back, prints the message with the module
// name and the failing place, closes the open file, fires the launch guard, asks for a key when
// at the console, and ends with exit status 0.
[[noreturn]] void fatalStop(host::DosError error,
                            std::source_location where = std::source_location::current());

// The end of the fatal stop after its message (also the end after Ctrl-C in readLine): closes
// the open file discarding an unfinished output, fires the launch guard, asks for a key when at
// the console, and exits with status 0.
[[noreturn]] void stopProgram();

}  // namespace tv

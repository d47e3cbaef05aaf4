#pragma once

#include "host/dos_error.h"

namespace tv {

// Where a failure happened: the source file and line of the call that stopped the program.
// (Kept apart from std::source_location, which not every compiler of the project supports.)
struct FailurePlace {
  const char* file = "";
  unsigned line = 0;
  // Used as a default argument, gives the place of the call.
  static constexpr FailurePlace here(const char* file = __builtin_FILE(),
                                     unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

// The program's only failure path: gives the terminal back, prints the message with the module
// name and the failing place, closes the open file, runs the program's end actions (the launch
// guard among them), asks for a key when at the console, and ends with exit status 1.
[[noreturn]] void fatalStop(host::DosError error,
                            FailurePlace where = {__builtin_FILE(), __builtin_LINE()});

// The end of the fatal stop after its message (also the end after Ctrl-C in readLine, with
// status 130 as for an interrupted program): closes the open file discarding an unfinished
// output, runs the program's end actions (os/end_actions.h), asks for a key when at the console,
// and exits with `exitStatus`. Without `askForKey` there is no pause: for an end the user asked
// for, after which nothing else takes the screen.
[[noreturn]] void stopProgram(int exitStatus, bool askForKey = true);

}  // namespace tv

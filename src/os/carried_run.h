#pragma once

#include "os/posix.h"

namespace tv::os {

// How a program ends once it is done: the process's exit, or, for a program carried out inside
// the process of the one that started it (runCarriedHere), a return to that one.
[[noreturn]] void leaveProgram(int status);

// Thrown by leaveProgram inside runCarriedHere; nothing else catches it.
struct ProgramEnded {
  int status;
};

// Runs start.carried inside this process as an exec of start.program would run it: in its
// working directory, with its environment and descriptors, and with caught signals at their
// defaults (the ones in start.defaultSignals too when ignored). The working directory, the
// environment, the descriptors and the signal actions are given back after; what the DOS world
// keeps in memory (the process's drives) its caller keeps. A start without a fork or a load: for
// a program this process carries and runs once.
// Its exit status, or the Child's error when it could not be set up.
struct CarriedResult {
  int status = 0;
  int error = 0;
};
CarriedResult runCarriedHere(ChildStart start);

}  // namespace tv::os

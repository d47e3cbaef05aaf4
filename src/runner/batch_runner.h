#pragma once

#include <filesystem>
#include <string>

#include "shell/posix_environment.h"

namespace tv::app {

// Carries out `line` as tvshell /C would, with the interpreter built in and the chooser carried
// as `chooser`, inside this process when `chooserHere` (see PosixEnvironment::carry). A SIGTERM,
// SIGHUP or SIGINT sent to tv goes on to the program the batch runs (a Ctrl-C at the terminal
// reaches it anyway), and once that has ended the batch goes no further. The launched program's
// status, 1 when the launch failed, or 128 + the signal that ended the run. With
// `messagesToErrors`, what the interpreter itself says (its ECHO lines, its failures) goes to
// standard error, so that standard output carries the launched program's output alone.
int runLaunchBatch(const std::filesystem::path& shellFile, const std::string& line,
                   shell::PosixEnvironment::CarriedProgram chooser, bool chooserHere,
                   bool messagesToErrors = false);

// From now on a SIGTERM, SIGHUP or SIGINT ends the run as runLaunchBatch says, instead of
// ending tv at once: tv's own clean-up then still runs.
void watchRunSignals();

}  // namespace tv::app

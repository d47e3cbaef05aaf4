#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "host/dos_error.h"

struct stat;

namespace tv {

// Where the output of a command carried out inside this process goes: the screen, from the
// cursor on, as the output of a started interpreter does.
class OutputSink {
 public:
  virtual void write(std::string_view bytes) = 0;

 protected:
  ~OutputSink() = default;
};

// Carries out a command line inside this process, writing its output into the sink, and gives
// the failure that the last of its commands reported (None when there was none); nothing when
// it does not take the line, which then goes to the interpreter as a process of its own.
using CommandRunner =
    std::function<std::optional<host::DosError>(std::string_view line, OutputSink& output)>;

// The host file of the interpreter that runCommand starts: COMSPEC, "\COMMAND.COM" without it;
// empty when it names no file on a drive.
std::filesystem::path interpreterFile();
// The same, with the file's status as stat() gives it where finding the file had it (`looked`).
std::filesystem::path interpreterFile(struct stat& followed, bool& looked);

// Set by the program after attachDevice, which forgets it: the console knows no interpreter of
// its own.
void setCommandRunner(CommandRunner runner);

// Runs the line through the command interpreter named by COMSPEC ("\COMMAND.COM" without it),
// as "/C line", and waits for it; what it writes appears on the screen from the cursor on. A
// command runner that takes the line carries it out instead, without a process start.
void runCommand(std::string_view commandLine);

// What the last command that runCommand carried out in this process failed with; None when it
// did not fail, or when it ran as a process of its own, whose reasons stay its own.
host::DosError lastCommandFailure();

}  // namespace tv

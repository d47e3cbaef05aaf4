#include "chooser/chooser_program.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "chooser/in_process.h"
#include "console/console.h"
#include "control/chooser.h"
#include "host/drives.h"
#include "host/home.h"
#include "launch/batch_form.h"
#include "launch/launch_guard.h"
#include "terminal/terminal_device.h"

namespace tv::app {

namespace {

// The run cannot start, but the interpreter that started it goes on reading the launch batch:
// leave it the base form, so it does not resume into the launch lines of an earlier run.
void resetLaunchBatch() {
  const host::HostPath batch = host::processDrives().toHost(host::kLaunchBatchPath);
  std::error_code error;
  if (batch.error != host::DosError::None || !std::filesystem::is_regular_file(batch.path, error)) {
    return;
  }
  launch::armLaunchGuard(batch.path, launch::baseForm());
  launch::fireLaunchGuard();
}

}  // namespace

int runChooserProgram(int argc, char** argv) {
  // Started in a copy of the interpreter's process, it shares that interpreter's drives; a program
  // of its own would find only the current directory of the current drive.
  host::processDrives().forgetOtherDirectories();
  // Before the terminal turns raw: a SIGHUP when the starting program dies then still gives it
  // back.
  host::TerminalDevice::installEndSignalHandlers();
  host::OpenedTerminal terminal = host::TerminalDevice::open(STDIN_FILENO, STDOUT_FILENO);
  if (!terminal.device) {
    std::fprintf(stderr, "%s\n", terminal.error.c_str());
    resetLaunchBatch();
    return 1;
  }
  attachDevice(*terminal.device);
  // Carried inside tv's process, the run may also end through host::leaveProgram.
  struct Detach {
    ~Detach() { detachDevice(); }
  } detach;
  runOwnInterpreterInProcess();
  setProgramArguments(argc, argv);
  runChooser();
  return 0;
}

}  // namespace tv::app

#include "chooser/chooser_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "chooser/in_process.h"
#include "console/console.h"
#include "control/chooser.h"
#include "host/device.h"
#include "host/drives.h"
#include "host/home.h"
#include "launch/batch_form.h"
#include "launch/launch_guard.h"
#include "state/run_state.h"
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

// The device of a run that shows nothing and reads no key: the chooser's start-up draws into the
// buffer, and the exit sequence runs as after Ok.
class NoScreenDevice final : public host::Device {
 public:
  void present(const host::CellBuffer&, const host::Cursor&) override {}
  std::string pollKey() override { return ""; }
  void waitForInput(bool) override {}
  bool hasMouse() const override { return false; }
  host::MouseReport pollMouse() override { return {}; }
  void sleepOneTick() override {}
  void beep(int, double) override {}
  void suspend() override {}
  bool showsLastFrame() const override { return false; }
  bool isConsole() const override { return false; }
  void waitAnyKey() override {}
};

// Standard output goes to standard error while it lives: what the chooser would say on its
// screen's terminal is not the launched program's output.
class OutputToErrors {
 public:
  OutputToErrors() : saved_(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)) {
    std::fflush(stdout);
    if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  OutputToErrors(const OutputToErrors&) = delete;
  OutputToErrors& operator=(const OutputToErrors&) = delete;
  ~OutputToErrors() {
    std::fflush(stdout);
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

}  // namespace

int runFirstEntryProgram(int argc, char** argv) {
  host::processDrives().forgetOtherDirectories();
  const OutputToErrors quiet;
  NoScreenDevice device;
  attachDevice(device);
  struct Detach {
    ~Detach() { detachDevice(); }
  } detach;
  runOwnInterpreterInProcess();
  setProgramArguments(argc, argv);
  if (runFirstEntry()) return 0;
  std::fprintf(stderr, "tv: %s has no program to run first\n",
               host::listFilePath(state.listName).c_str());
  return 1;
}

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
  // Carried inside tv's process, the run may also end through os::leaveProgram.
  struct Detach {
    ~Detach() { detachDevice(); }
  } detach;
  runOwnInterpreterInProcess();
  setProgramArguments(argc, argv);
  runChooser();
  return 0;
}

}  // namespace tv::app

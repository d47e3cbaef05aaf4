#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "console/commands.h"
#include "console/console.h"
#include "control/chooser.h"
#include "control/launch_batch.h"
#include "host/drives.h"
#include "host/home.h"
#include "host/launch_guard.h"
#include "host/terminal/terminal_device.h"
#include "in_process.h"

namespace {

namespace fs = std::filesystem;

// The run cannot start, but the interpreter that started it goes on reading the launch batch:
// leave it the base form, so it does not resume into the launch lines of an earlier run.
void resetLaunchBatch() {
  const tv::host::HostPath batch = tv::host::processDrives().toHost(tv::host::kLaunchBatchPath);
  std::error_code error;
  if (batch.error != tv::host::DosError::None ||
      !std::filesystem::is_regular_file(batch.path, error)) {
    return;
  }
  tv::host::armLaunchGuard(batch.path, tv::host::launchBatchBaseForm());
  tv::host::fireLaunchGuard();
}

}  // namespace

int main(int argc, char** argv) {
  tv::host::OpenedTerminal terminal = tv::host::TerminalDevice::open(STDIN_FILENO, STDOUT_FILENO);
  if (!terminal.device) {
    std::fprintf(stderr, "%s\n", terminal.error.c_str());
    resetLaunchBatch();
    return 1;
  }
  tv::attachDevice(*terminal.device);
  tv::app::runOwnInterpreterInProcess();
  tv::setProgramArguments(argc, argv);
  tv::host::TerminalDevice::installEndSignalHandlers();
  tv::runChooser();
}

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/drives.h"
#include "host/posix.h"
#include "shell/command_text.h"
#include "shell/posix_environment.h"
#include "shell/shell.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: tvshell /C LINE\r\n"
    "Carries out one DOS-style command line, such as a batch file with its arguments:\r\n"
    "  tvshell /C C:\\Tavelorn\\TV.Bat LETTER.TXT\r\n";

void put(int fd, std::string_view text) { tv::host::writeAll(fd, text); }

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (arguments.empty()) {
    put(STDOUT_FILENO, kUsage);
    return 0;
  }
  tv::host::Drives& drives = tv::host::processDrives();
  // A parent interpreter hands DOS paths over as host paths and the DOS line in the tail.
  const std::optional<std::string> line = tv::shell::slashCLine(
      arguments, std::getenv("TAVELORN_CMDTAIL"),
      [&](std::string_view word) { return tv::shell::hostArgument(drives, word); });
  if (!line) {
    put(STDERR_FILENO, kUsage);
    return 1;
  }
  tv::shell::PosixEnvironment environment(
      tv::shell::interpreterDosPath(drives, tv::host::ownExecutable()));
  tv::shell::Shell shell(drives, environment);
  shell.run(*line);
  return shell.exitStatus();
}

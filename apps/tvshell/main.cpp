#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/drives.h"
#include "host/home.h"
#include "os/posix.h"
#include "shell/command_text.h"
#include "shell/posix_environment.h"
#include "shell/shell.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: tvshell /C LINE\r\n"
    "Carries out one DOS-style command line, such as a batch file with its arguments:\r\n"
    "  tvshell /C C:\\Tavelorn\\TV.Bat LETTER.TXT\r\n";

void put(int fd, std::string_view text) { tv::os::writeAll(fd, text); }

void printHelp() {
  std::error_code error;
  const std::filesystem::path prefix =
      std::filesystem::absolute(tv::host::Drives::defaultPrefix(), error).lexically_normal();
  put(STDOUT_FILENO,
      "usage: tvshell /C LINE\n"
      "       tvshell -h | --help | --version\n"
      "Carries out one DOS-style command line, and every batch file that it starts, over the\n"
      "drives of the Tavelorn prefix; tv runs its launch batch so:\n"
      "  tvshell /C C:\\Tavelorn\\TV.Bat LETTER.TXT\n"
      "\n"
      "  -h, --help   show this help and exit\n"
      "  --version    show the version and exit\n"
      "\n"
      "Commands, as MS-DOS 6 runs them: @, ECHO, REM, :label, GOTO, CALL, SHIFT, PAUSE, CLS,\n"
      "EXIT, IF [NOT] EXIST (a folder's NUL too), IF [NOT] ERRORLEVEL n, IF [NOT] a==b,\n"
      "FOR %%V IN (set) DO, SET, CD, X:, TYPE, COPY, DEL, ERASE, REN, MD, RD (and the long\n"
      "names); wildcards * and ?. In batch files: %0 to %9, %NAME%, > >> < and | (a pipe\n"
      "through a temporary file, as DOS), read before expansion. Not supported: DIR, PATH,\n"
      "PROMPT, CHOICE, COPY adding files up, redirection on the /C line. Any other name is a\n"
      "program: .COM, .EXE and .BAT are tried, a .BAT runs here, anything else on the host,\n"
      "DOS paths in its arguments as host paths.\n"
      "\n"
      "Prefix: " +
          prefix.string() +
          " (TAVELORN_PREFIX, else ~/.tavelorn).\n"
          "Exit status: the last program's; 1 when a command after it failed with a message;\n"
          "else 0. See man tvshell.\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (arguments.empty()) {
    put(STDOUT_FILENO, kUsage);
    return 0;
  }
  // As tv's: to standard output, with neither the prefix nor a terminal.
  if (arguments.front() == "-h" || arguments.front() == "--help") {
    printHelp();
    return 0;
  }
  if (arguments.front() == "--version") {
    put(STDOUT_FILENO, "tvshell (Tavelorn) " TV_VERSION "\n");
    return 0;
  }
  tv::host::Drives& drives = tv::host::processDrives();
  // A parent interpreter hands DOS paths over as host paths and the DOS line in the tail.
  const std::optional<std::string> line = tv::shell::slashCLine(
      arguments, std::getenv(std::string(tv::host::kCommandTailVariable).c_str()),
      [&](std::string_view word) { return tv::shell::hostArgument(drives, word); });
  if (!line) {
    put(STDERR_FILENO, kUsage);
    return 1;
  }
  tv::shell::PosixEnvironment environment(
      tv::shell::interpreterDosPath(drives, tv::os::ownExecutable()));
  environment.restoreTerminalAfterSignals();
  tv::shell::Shell shell(drives, environment);
  shell.run(*line);
  return shell.exitStatus();
}

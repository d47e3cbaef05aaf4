#include "console/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/console_state.h"
#include "console/fatal_stop.h"
#include "host/drives.h"
#include "host/home.h"
#include "os/child_start.h"
#include "os/posix.h"
#include "os/retry.h"

extern char** environ;

namespace tv {

namespace {

std::string interpreterPath() {
  const std::filesystem::path file = interpreterFile();
  // An interpreter that cannot be named cannot be started.
  if (file.empty()) fatalStop(host::DosError::IllegalFunctionCall);
  return file.string();
}

// Writes what the command printed into the screen at the cursor. A CR only returns to column 1
// unless an LF follows it; `pendingCr` carries a CR across the end of one block of output.
class OutputWriter final : public OutputSink {
 public:
  void write(std::string_view bytes) override {
    for (char c : bytes) {
      if (pendingCr_) {
        pendingCr_ = false;
        if (c == '\n') {
          lineEnd();
          continue;
        }
        returnToColumnOne();
      }
      switch (c) {
        case '\r':
          pendingCr_ = true;
          break;
        case '\n':
          lineEnd();
          break;
        case '\t':
          // Tab stops every eight columns, as a DOS console places them.
          do {
            run_ += ' ';
          } while ((column() - 1) % 8 != 0);
          break;
        default:
          run_ += c;
          break;
      }
    }
    putText(run_);
    run_.clear();
  }

  void finish() {
    if (pendingCr_) returnToColumnOne();
    pendingCr_ = false;
  }

 private:
  int column() const {
    return (cursorState().column - 1 + static_cast<int>(run_.size())) % host::kScreenColumns + 1;
  }
  void lineEnd() {
    putLine(run_);
    run_.clear();
  }
  void returnToColumnOne() {
    putText(run_);
    run_.clear();
    locate(cursorState().row, 1);
  }

  std::string run_;
  bool pendingCr_ = false;
};

void spawnFailed(int err) {
  fatalStop(err == ENOMEM ? host::DosError::OutOfMemory : host::DosError::IllegalFunctionCall);
}

}  // namespace

std::filesystem::path interpreterFile() {
  struct stat followed {};
  bool looked = false;
  return interpreterFile(followed, looked);
}

std::filesystem::path interpreterFile(struct stat& followed, bool& looked) {
  const char* comspec = std::getenv("COMSPEC");
  const std::string dosPath =
      (comspec != nullptr && *comspec != '\0') ? std::string(comspec) : "\\COMMAND.COM";
  host::HostPath mapped = host::processDrives().toHost(dosPath, followed, looked);
  if (mapped.error != host::DosError::None) return {};
  return mapped.path;
}

void setCommandRunner(CommandRunner runner) { detail::console.commandRunner = std::move(runner); }

host::DosError lastCommandFailure() { return detail::console.lastCommandFailure; }

namespace {

// The environment of the started interpreter: this one's, with the command tail DOS would hand
// it in place of any that came from outside.
os::ChildEnvironment interpreterEnvironment(const std::string& line) {
  os::ChildEnvironment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (text.size() > host::kCommandTailVariable.size() &&
        text.starts_with(host::kCommandTailVariable) &&
        text[host::kCommandTailVariable.size()] == '=') {
      continue;
    }
    environment.keep(*entry);
  }
  environment.add(std::string(host::kCommandTailVariable) + "=/C " + line);
  return environment;
}

// Starts the interpreter on the line and shows what it writes until it ends.
void runInterpreter(const std::string& line, OutputWriter& writer) {
  const std::string program = interpreterPath();
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) spawnFailed(errno);
  os::ChildStart start;
  start.program = program;
  start.arguments = {program, "/C", line};
  start.environment = interpreterEnvironment(line);
  start.stdinFromNull = true;
  start.stdoutFd = pipeFds[1];
  start.stderrFd = pipeFds[1];
  // The run's copy of the batch is named through its folder's descriptor.
  if (const int runFolder = host::processDrives().runFolderDescriptor(); runFolder >= 0)
    start.keptDescriptors.push_back(runFolder);
  const os::Child child = os::startChild(start);
  ::close(pipeFds[1]);
  if (child.error != 0) {
    ::close(pipeFds[0]);
    spawnFailed(child.error);
  }
  char block[4096];
  for (;;) {
    const ssize_t got =
        os::retryOnInterrupt([&] { return ::read(pipeFds[0], block, sizeof block); });
    if (got <= 0) break;
    writer.write(std::string_view(block, static_cast<std::size_t>(got)));
  }
  ::close(pipeFds[0]);
  os::waitForChild(child.pid);
}

}  // namespace

void runCommand(std::string_view commandLine) {
  if (commandLine.size() > host::kMaxCommandLine) fatalStop(host::DosError::IllegalFunctionCall);
  detail::console.lastCommandFailure = host::DosError::None;
  OutputWriter writer;
  const CommandRunner& runner = detail::console.commandRunner;
  const std::optional<host::DosError> failure = runner ? runner(commandLine, writer) : std::nullopt;
  if (failure) {
    detail::console.lastCommandFailure = *failure;
  } else {
    runInterpreter(std::string(commandLine), writer);
  }
  writer.finish();
  // Row 25 never scrolls: the next output must not land on it.
  if (cursorState().row == host::kScreenRows) putLine("");
}

}  // namespace tv

#include "chooser/in_process.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/commands.h"
#include "host/drives.h"
#include "host/home.h"
#include "host/text.h"
#include "os/posix.h"
#include "shell/posix_environment.h"
#include "shell/shell.h"

namespace tv::app {

namespace {

namespace fs = std::filesystem;

// The interpreter's world for a command line carried out inside the chooser: batch files and
// programs as the interpreter has them, its messages into the chooser's screen. A program it
// starts writes into a memory file that is shown afterwards, as its output through a pipe would
// be, and reads nothing, as under runCommand.
class ScreenEnvironment final : public shell::Environment {
 public:
  ScreenEnvironment(std::string comspec, OutputSink& output)
      : posix_(std::move(comspec)), output_(output) {}

  std::unique_ptr<shell::LineReader> openBatch(const fs::path& hostFile) override {
    return posix_.openBatch(hostFile);
  }

  shell::ProgramResult run(const shell::ProgramStart& start) override {
    const int capture = ::memfd_create("tvchoose-output", MFD_CLOEXEC);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (capture < 0 || null < 0) {
      if (capture >= 0) ::close(capture);
      if (null >= 0) ::close(null);
      return {0, EMFILE};
    }
    // Kept above 2 and closed on exec: the program started sees only the three given it.
    const int saved[3] = {::fcntl(0, F_DUPFD_CLOEXEC, 3), ::fcntl(1, F_DUPFD_CLOEXEC, 3),
                          ::fcntl(2, F_DUPFD_CLOEXEC, 3)};
    ::dup2(null, 0);
    ::dup2(capture, 1);
    ::dup2(capture, 2);
    const shell::ProgramResult result = posix_.run(start);
    for (int fd = 0; fd < 3; ++fd) {
      if (saved[fd] >= 0) {
        ::dup2(saved[fd], fd);
        ::close(saved[fd]);
      }
    }
    ::close(null);
    char block[4096];
    off_t at = 0;
    for (;;) {
      const ssize_t got = ::pread(capture, block, sizeof block, at);
      if (got <= 0) break;
      output_.write(std::string_view(block, static_cast<std::size_t>(got)));
      at += got;
    }
    ::close(capture);
    return result;
  }

  void write(std::string_view text) override { output_.write(text); }
  fs::path startFolder() const override { return posix_.startFolder(); }

 private:
  shell::PosixEnvironment posix_;
  OutputSink& output_;
};

std::optional<shell::FileIdentity> identityOf(const fs::path& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return std::nullopt;
  return shell::FileIdentity{st.st_dev, st.st_ino};
}

// The interpreter's COMSPEC, as it would work it out itself. COMSPEC naming C:\COMMAND.COM has
// just been found to be that interpreter, so it is there: no second look at it.
std::string comspecFor(const host::Drives& drives, const fs::path& shellFile) {
  const char* comspec = std::getenv("COMSPEC");
  if (comspec != nullptr && host::sameIgnoringCase(comspec, host::kPrefixInterpreter)) {
    return std::string(host::kPrefixInterpreter);
  }
  return shell::interpreterDosPath(drives, shellFile);
}

// When COMSPEC names the interpreter built beside this program, its command lines are carried
// out here, as that interpreter would carry them out, without starting it.
std::optional<host::DosError> runInProcess(const fs::path& shellFile,
                                           const std::optional<shell::FileIdentity>& shellIdentity,
                                           std::string_view line, OutputSink& output) {
  struct stat named {};
  bool looked = false;
  const fs::path file = interpreterFile(named, looked);
  if (file.empty() || !shellIdentity) return std::nullopt;
  const std::optional<shell::FileIdentity> identity =
      looked ? std::optional(shell::FileIdentity{named.st_dev, named.st_ino}) : identityOf(file);
  if (identity != shellIdentity) return std::nullopt;
  // The interpreter's CD would move this process: its working directory is given back after.
  const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // As a new interpreter would find them: the current directory of the current drive, which is
  // where this process stands, and every other drive at its root.
  host::Drives drives = host::processDrives();
  drives.forgetOtherDirectories();
  ScreenEnvironment environment(comspecFor(drives, shellFile), output);
  shell::Shell shell(drives, environment);
  shell.run(line);
  if (here >= 0) {
    (void)::fchdir(here);
    ::close(here);
  }
  return shell.lastFailure();
}

}  // namespace

void runOwnInterpreterInProcess() {
  const fs::path folder = os::ownProgramFolder();
  const fs::path shellFile = folder.empty() ? fs::path() : folder / "tvshell";
  // Looked at once: the interpreter this program came with stays the same file.
  setCommandRunner([shellFile, shellIdentity = identityOf(shellFile)](std::string_view line,
                                                                      OutputSink& output) {
    return runInProcess(shellFile, shellIdentity, line, output);
  });
}

}  // namespace tv::app

#include "shell/posix_environment.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "host/home.h"
#include "host/host_names.h"
#include "os/child_start.h"
#include "os/posix.h"
#include "os/terminal_modes.h"

extern char** environ;

namespace tv::shell {

namespace fs = std::filesystem;

namespace {

// SIGINT and SIGQUIT belong to the child while it runs, as with system(3): the interpreter waits
// for the child instead of dying under it.
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, nullptr, &oldInt_);
    // A process that handles SIGINT itself (tv tells the terminal's from one sent to end it)
    // keeps its handler.
    if ((oldInt_.sa_flags & SA_SIGINFO) == 0) sigaction(SIGINT, &ignore, nullptr);
    sigaction(SIGQUIT, &ignore, &oldQuit_);
  }
  IgnoreInterrupts(const IgnoreInterrupts&) = delete;
  IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;
  ~IgnoreInterrupts() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGQUIT, &oldQuit_, nullptr);
  }

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};

bool startsWithName(const char* entry, std::string_view name) {
  return entry[0] == name[0] && std::strncmp(entry, name.data(), name.size()) == 0 &&
         entry[name.size()] == '=';
}

std::optional<FileIdentity> identityOf(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

// The chooser and a nested interpreter carry tv's host-name map on; the host programs they
// launch get an environment without it. Asked of the files as they stand, one look each, rather
// than by resolving every link on the way of every path.
bool isOwnProgram(const FileIdentity& program) {
  // Looked at once: they are the files this very program came with.
  static const std::vector<FileIdentity> own = [] {
    std::vector<FileIdentity> found;
    const fs::path folder = os::ownProgramFolder();
    if (folder.empty()) return found;
    for (const char* name : {"tvchoose", "tvshell", "tv"}) {
      if (const std::optional<FileIdentity> identity = identityOf(folder / name)) {
        found.push_back(*identity);
      }
    }
    return found;
  }();
  return std::find(own.begin(), own.end(), program) != own.end();
}

// The chooser the prefix names, C:\Tavelorn\TvChoose.EXE, is the run's, whichever build it
// comes from.
bool isPrefixChooser(const fs::path& program, const FileIdentity& identity) {
  // Found once; a program of another name is not it, which costs no look at the disk.
  static const host::HostPath chooser = host::processDrives().toHost(host::kChooserPath);
  if (chooser.error != host::DosError::None || program.filename() != chooser.path.filename()) {
    return false;
  }
  return identityOf(chooser.path) == identity;
}

// The chooser of this build, or the one the prefix names.
bool isChooser(const fs::path& program, const FileIdentity& identity) {
  static const std::optional<FileIdentity> own = [] {
    const fs::path folder = os::ownProgramFolder();
    return folder.empty() ? std::nullopt : identityOf(folder / "tvchoose");
  }();
  return own == identity || isPrefixChooser(program, identity);
}

}  // namespace

std::string interpreterDosPath(const host::Drives& drives, const fs::path& selfExe) {
  struct stat followed {};
  bool looked = false;
  const host::HostPath command = drives.toHost(host::kPrefixInterpreter, followed, looked);
  std::error_code ec;
  if (command.error == host::DosError::None && (looked || fs::exists(command.path, ec))) {
    return std::string(host::kPrefixInterpreter);
  }
  std::string dos = drives.toDos(selfExe);
  return dos.empty() ? selfExe.string() : dos;
}

PosixEnvironment::PosixEnvironment(std::string comspec) : comspec_(std::move(comspec)) {
  const char* given = std::getenv(std::string(host::kStartFolderVariable).c_str());
  if (given != nullptr && fs::path(given).is_absolute()) {
    startFolder_ = given;
    return;
  }
  std::error_code ec;
  startFolder_ = fs::current_path(ec);
}

std::unique_ptr<LineReader> PosixEnvironment::openBatch(const fs::path& hostFile) {
  return std::make_unique<BatchFileReader>(hostFile);
}

ProgramResult PosixEnvironment::run(const ProgramStart& start) {
  os::ChildStart child;
  child.program = start.program.string();
  child.arguments.push_back(child.program);
  child.arguments.insert(child.arguments.end(), start.arguments.begin(), start.arguments.end());
  // Already there: no change of directory for the start.
  if (!start.inWorkingDirectory) child.workingDirectory = start.workingDirectory.string();

  const std::optional<FileIdentity> program =
      start.identity ? start.identity : identityOf(start.program);
  const bool carried = carriedBody_ && program && carriedIdentity_ == program;
  // A program this one carries is one of its own: no look at the others is needed for it.
  const bool keepNames =
      program && (carried || isOwnProgram(*program) || isPrefixChooser(start.program, *program));
  os::ChildEnvironment& environment = child.environment.emplace();
  std::size_t count = 0;
  while (environ != nullptr && environ[count] != nullptr) ++count;
  environment.reserve(count);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (startsWithName(*entry, "COMSPEC") || startsWithName(*entry, host::kCommandTailVariable) ||
        startsWithName(*entry, host::kStartFolderVariable)) {
      continue;
    }
    if (!keepNames && host::isRunOnlyVariable(*entry)) continue;
    environment.keep(*entry);
  }
  if (keepNames && !startFolder_.empty()) {
    environment.add(std::string(host::kStartFolderVariable) + "=" + startFolder_.string());
  }
  environment.add("COMSPEC=" + comspec_);
  environment.add(std::string(host::kCommandTailVariable) + "=" + start.commandTail);
  child.defaultSignals = {SIGINT, SIGQUIT};
  // The chooser and a nested interpreter hold the terminal for this one: none outlives it.
  child.endsWithParent = keepNames;
  // The run's copy of the batch is named through its folder's descriptor.
  if (const int runFolder = host::processDrives().runFolderDescriptor();
      keepNames && runFolder >= 0)
    child.keptDescriptors.push_back(runFolder);
  if (carried) child.carried = carriedBody_;

  IgnoreInterrupts interrupts;
  // The program of a redirected line inherits them.
  const os::SavedDescriptor input(STDIN_FILENO, start.inputFd);
  const os::SavedDescriptor output(STDOUT_FILENO, start.outputFd);
  for (const int error : {input.error(), output.error()}) {
    if (error != 0) return {0, error};
  }
  if (child.carried && carriedHere_) {
    carriedBody_ = nullptr;
    // Started in a copy of this process, it would change only its own drives.
    const host::Drives drives = host::processDrives();
    const os::CarriedResult result = os::runCarriedHere(std::move(child));
    host::processDrives() = drives;
    return {result.status, result.error};
  }
  // A program that a signal ends has had no chance to put the terminal back.
  const std::optional<termios> modes =
      restoresTerminal_ ? os::terminalModes(STDIN_FILENO) : std::nullopt;
  const os::Child started = os::startChild(child);
  if (started.error != 0) return {0, started.error};
  const int status = os::waitForChild(started.pid);
  if (WIFSIGNALED(status) && modes) {
    os::giveTerminalBack(STDIN_FILENO, STDOUT_FILENO, *modes,
                         program && isChooser(start.program, *program));
  }
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  return {128 + WTERMSIG(status), 0};
}

void PosixEnvironment::write(std::string_view text) { os::writeAll(STDOUT_FILENO, text); }

void PosixEnvironment::carry(fs::path file, CarriedProgram body, bool inThisProcess) {
  carriedIdentity_ = identityOf(file);
  carriedBody_ = std::move(body);
  carriedHere_ = inThisProcess;
}

}  // namespace tv::shell

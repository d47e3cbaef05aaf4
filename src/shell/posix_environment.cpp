#include "shell/posix_environment.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "host/host_names.h"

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
    sigaction(SIGINT, &ignore, &oldInt_);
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
  return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

// The chooser and a nested interpreter carry tv's host-name map on; the host programs they
// launch get an environment without it.
bool isOwnProgram(const fs::path& program) {
  static const fs::path folder = [] {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
  }();
  std::error_code ec;
  const fs::path real = fs::canonical(program, ec);
  if (ec || folder.empty()) return false;
  for (const char* name : {"tvchoose", "tvshell", "tv"}) {
    const fs::path own = fs::canonical(folder / name, ec);
    if (!ec && own == real) return true;
  }
  return false;
}

[[noreturn]] void failInChild(int reportFd) {
  const int err = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(reportFd, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

std::string interpreterDosPath(const host::Drives& drives, const fs::path& selfExe) {
  const host::HostPath command = drives.toHost("C:\\COMMAND.COM");
  std::error_code ec;
  if (command.error == host::DosError::None && fs::exists(command.path, ec)) {
    return "C:\\COMMAND.COM";
  }
  std::string dos = drives.toDos(selfExe);
  return dos.empty() ? selfExe.string() : dos;
}

std::unique_ptr<LineReader> PosixEnvironment::openBatch(const fs::path& hostFile) {
  return std::make_unique<BatchFileReader>(hostFile);
}

ProgramResult PosixEnvironment::run(const ProgramStart& start) {
  // Everything the child needs is built before fork: it may only make system calls after it.
  const std::string program = start.program.string();
  const std::string directory = start.workingDirectory.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : start.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  const std::string comspec = "COMSPEC=" + comspec_;
  const std::string tail = "TAVELORN_CMDTAIL=" + start.commandTail;
  const bool keepNames = isOwnProgram(start.program);
  std::vector<char*> envp;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (startsWithName(*entry, "COMSPEC") || startsWithName(*entry, "TAVELORN_CMDTAIL")) continue;
    if (!keepNames && startsWithName(*entry, host::kHostNamesVariable)) continue;
    envp.push_back(*entry);
  }
  envp.push_back(const_cast<char*>(comspec.c_str()));
  envp.push_back(const_cast<char*>(tail.c_str()));
  envp.push_back(nullptr);

  // The child reports a failed chdir or exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {0, errno};

  IgnoreInterrupts interrupts;
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return {0, err};
  }
  if (child == 0) {
    ::close(report[0]);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGINT, &standard, nullptr);
    sigaction(SIGQUIT, &standard, nullptr);
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) failInChild(report[1]);
    ::execve(program.c_str(), argv.data(), envp.data());
    failInChild(report[1]);
  }
  ::close(report[1]);
  int startErrno = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &startErrno, sizeof startErrno);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got != static_cast<ssize_t>(sizeof startErrno)) startErrno = 0;

  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return {0, startErrno != 0 ? startErrno : errno};
  }
  if (startErrno != 0) return {0, startErrno};
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  return {128 + WTERMSIG(status), 0};
}

void PosixEnvironment::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace tv::shell

#include "os/posix.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "os/retry.h"

extern char** environ;

namespace tv::os {

const std::filesystem::path& ownExecutable() {
  static const std::filesystem::path self = [] {
    // Read straight into room that grows until the whole name fits: read_symlink would first
    // look at the link to size it, a call more on every start.
    std::string name(256, '\0');
    for (;;) {
      const ssize_t length = ::readlink("/proc/self/exe", name.data(), name.size());
      if (length <= 0) return std::filesystem::path();
      if (static_cast<std::size_t>(length) < name.size()) {
        name.resize(static_cast<std::size_t>(length));
        return std::filesystem::path(std::move(name));
      }
      name.resize(2 * name.size());
    }
  }();
  return self;
}

bool writeAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = retryOnInterrupt([&] { return ::write(fd, data, size); });
    if (written < 0) return false;
    if (written == 0) {
      errno = ENOSPC;  // a write that takes nothing means there is no room left
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int FileDescriptor::close() {
  const int result = ::close(fd_);
  fd_ = -1;
  return result;
}

int FileDescriptor::release() noexcept { return std::exchange(fd_, -1); }

SavedDescriptor::SavedDescriptor(int fd, int replacement) : fd_(fd) {
  if (replacement < 0) return;
  saved_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // Without a copy to give back, pointing it elsewhere would be for good.
  if (saved_ < 0) {
    error_ = errno;
    return;
  }
  if (::dup2(replacement, fd) < 0) {
    error_ = errno;
    ::close(saved_);
    saved_ = -1;
  }
}

SavedDescriptor::~SavedDescriptor() {
  if (saved_ < 0) return;
  ::dup2(saved_, fd_);
  ::close(saved_);
}

bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string bytes;
  char block[4096];
  for (;;) {
    const ssize_t got = retryOnInterrupt([&] { return ::read(fd.get(), block, sizeof block); });
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  return bytes;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit) {
  // Opened without waiting, so that a FIFO's open returns at once, and then looked at.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // Read into the string itself, sized for what the file holds and one byte more (to see its
  // end), growing only for a file that grew: no block on the stack to copy from.
  const auto size = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
  std::string bytes(std::min(limit, size + 1), '\0');
  std::size_t used = 0;
  while (used < limit) {
    if (used == bytes.size()) bytes.resize(std::min(limit, 2 * bytes.size() + 4096));
    const ssize_t got =
        retryOnInterrupt([&] { return ::read(fd, bytes.data() + used, bytes.size() - used); });
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(used);
  return bytes;
}

bool execResetsAction(int signal, const struct sigaction& action,
                      const std::vector<int>& defaultSignals) {
  const bool caught = (action.sa_flags & SA_SIGINFO) != 0 ||
                      (action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL);
  const bool listed =
      std::find(defaultSignals.begin(), defaultSignals.end(), signal) != defaultSignals.end();
  return caught || (listed && action.sa_handler == SIG_IGN);
}

void setDefaultAction(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::vector<char*> ChildEnvironment::pointers() {
  std::vector<char*> pointers;
  pointers.reserve(kept_.size() + added_.size() + 1);
  pointers.insert(pointers.end(), kept_.begin(), kept_.end());
  for (std::string& text : added_) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

namespace {

// In a child: the working directory and descriptors the program is to find; errno when one
// cannot be had.
int prepareStart(const ChildStart& start) {
  if (!start.workingDirectory.empty() && ::chdir(start.workingDirectory.c_str()) != 0) {
    return errno;
  }
  if (start.stdinFromNull) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0) return errno;
    if (null != STDIN_FILENO) {
      if (::dup2(null, STDIN_FILENO) < 0) return errno;
      ::close(null);
    }
  }
  if (start.stdoutFd >= 0 && ::dup2(start.stdoutFd, STDOUT_FILENO) < 0) return errno;
  if (start.stderrFd >= 0 && ::dup2(start.stderrFd, STDERR_FILENO) < 0) return errno;
  for (const int fd : start.keptDescriptors) {
    if (::fcntl(fd, F_SETFD, 0) != 0) return errno;
  }
  return 0;
}

// The signal actions an exec leaves: caught signals back to their default, ignored ones still
// ignored, except those the parent ignores only for itself.
void actionsAsAfterExec(const ChildStart& start) {
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 &&
        execResetsAction(signal, current, start.defaultSignals)) {
      setDefaultAction(signal);
    }
  }
}

// fork places the child on an idle processor, and waking one can cost more than the fork itself
// (a few hundred microseconds in a virtual machine). The parent only waits for the child's first
// report, so the child starts on the parent's processor and is then given the parent's choice.
class OnThisProcessor {
 public:
  OnThisProcessor() {
    const int processor = ::sched_getcpu();
    if (processor < 0 || ::sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<std::size_t>(processor), &one);
    pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  OnThisProcessor(const OnThisProcessor&) = delete;
  OnThisProcessor& operator=(const OnThisProcessor&) = delete;
  ~OnThisProcessor() { release(); }

  void release() {
    if (pinned_) ::sched_setaffinity(0, sizeof allowed_, &allowed_);
    pinned_ = false;
  }

 private:
  cpu_set_t allowed_{};
  bool pinned_ = false;
};

// A child of this process that runs start.carried in a copy of it. A failure to set it up is
// reported through a pipe, so that it reads like a failed exec. `mask` is the signal mask the
// child is to have.
Child startForked(const ChildStart& start, const std::vector<std::string>& arguments, char** envp,
                  const sigset_t& mask) {
  Child child;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    child.error = errno;
    return child;
  }
  std::fflush(nullptr);  // what this process has buffered must not be written twice
  const pid_t parent = ::getpid();
  OnThisProcessor startHere;
  const pid_t pid = ::fork();
  startHere.release();  // in the child as well: its own choice is the parent's
  if (pid < 0) {
    child.error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return child;
  }
  if (pid == 0) {
    ::close(report[0]);
    if (start.endsWithParent) {
      ::prctl(PR_SET_PDEATHSIG, SIGHUP, 0, 0, 0);
      // A parent that died before the line above sent nothing: the child has a new one.
      if (::getppid() != parent) ::_exit(128 + SIGHUP);
    }
    if (const int failure = prepareStart(start); failure != 0) {
      writeAll(report[1], reinterpret_cast<const char*>(&failure), sizeof failure);
      ::_exit(127);
    }
    ::close(report[1]);
    environ = envp;
    // Named as an exec of the file would name it, so that ps and kill find it the same way.
    const std::size_t slash = start.program.rfind('/');
    const std::string name =
        slash == std::string::npos ? start.program : start.program.substr(slash + 1);
    ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
    actionsAsAfterExec(start);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    int status = 1;
    try {
      status = start.carried(arguments);
    } catch (...) {
      std::terminate();  // as an exception out of a program's main would end it
    }
    std::exit(status);
  }
  ::close(report[1]);
  int failure = 0;
  const ssize_t got = retryOnInterrupt([&] { return ::read(report[0], &failure, sizeof failure); });
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    waitForChild(pid);
    child.error = failure;
    return child;
  }
  child.pid = pid;
  return child;
}

// What a child that shares this process's memory until its exec needs, made ready beforehand: it
// allocates nothing.
struct SharedStart {
  const ChildStart* start;
  char** argv;
  char** envp;
  const sigset_t* mask;
  pid_t parent;
  int failure = 0;  // errno of what failed before or at the exec
};

int execInChild(void* data) {
  SharedStart& shared = *static_cast<SharedStart*>(data);
  const ChildStart& start = *shared.start;
  if (start.endsWithParent) {
    ::prctl(PR_SET_PDEATHSIG, SIGHUP, 0, 0, 0);
    if (::getppid() != shared.parent) ::_exit(128 + SIGHUP);
  }
  // A handler of this process must not run in it: they share memory.
  actionsAsAfterExec(start);
  if (const int failure = prepareStart(start); failure != 0) {
    shared.failure = failure;
    ::_exit(127);
  }
  ::sigprocmask(SIG_SETMASK, shared.mask, nullptr);
  ::execve(start.program.c_str(), shared.argv, shared.envp);
  shared.failure = errno;
  ::_exit(127);
}

// A child that executes start.program, started as vfork starts one (no copy of this process):
// this process waits only until the exec has taken the child over, and learns of an exec that
// failed. `mask` is the signal mask the child is to have; every signal is blocked in this
// process meanwhile.
Child startExecuted(const ChildStart& start, char** argv, char** envp, const sigset_t& mask) {
  SharedStart shared{&start, argv, envp, &mask, ::getpid()};
  alignas(16) std::array<char, 32 * 1024> stack;
  const pid_t pid =
      ::clone(execInChild, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &shared);
  const int cloneError = errno;
  if (pid < 0) return Child{-1, cloneError};
  if (shared.failure != 0) {
    int status = 0;
    retryOnInterrupt([&] { return ::waitpid(pid, &status, 0); });
    return Child{-1, shared.failure};
  }
  return Child{pid, 0};
}

static_assert(sizeof(sig_atomic_t) >= sizeof(pid_t));
volatile sig_atomic_t gWaitedChild = 0;
volatile sig_atomic_t gRefuseStarts = 0;

Child startChildNow(const ChildStart& start, const sigset_t& mask) {
  std::vector<std::string> arguments = start.arguments;
  if (arguments.empty()) arguments.push_back(start.program);
  std::vector<char*> argv = pointersTo(arguments);
  std::optional<ChildEnvironment> environment = start.environment;
  std::vector<char*> envp;
  if (environment) envp = environment->pointers();
  char** const childEnvironment = start.environment ? envp.data() : environ;
  if (start.carried) return startForked(start, arguments, childEnvironment, mask);
  return startExecuted(start, argv.data(), childEnvironment, mask);
}

}  // namespace

Child startChild(const ChildStart& start) {
  // Signals wait until the child is noted, so that none is handled while it is unknown.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  if (gRefuseStarts != 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return Child{-1, ECANCELED};
  }
  const Child child = startChildNow(start, before);
  if (child.pid > 0) gWaitedChild = child.pid;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return child;
}

int waitForChild(pid_t pid) {
  int status = 0;
  const pid_t result = retryOnInterrupt([&] { return ::waitpid(pid, &status, 0); });
  if (gWaitedChild == pid) gWaitedChild = 0;
  return result < 0 ? 0 : status;
}

pid_t childBeingWaitedFor() noexcept { return gWaitedChild; }

void refuseChildStarts() noexcept { gRefuseStarts = 1; }

std::optional<char32_t> decodeUtf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return text.size() == 1 ? std::optional<char32_t>(first) : std::nullopt;
  const std::size_t extra = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
  if (text.size() != extra + 1) return std::nullopt;
  char32_t value = first & (0x3Fu >> extra);
  for (std::size_t i = 1; i <= extra; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
  }
  return value;
}

}  // namespace tv::os

#include "os/child_start.h"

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
#include <string>
#include <utility>
#include <vector>

#include "os/posix.h"
#include "os/retry.h"

extern char** environ;

// A program started: in a process of its own, or carried inside this one as if it had been.
namespace tv::os {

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

// A program carried inside this process.

namespace {

int gCarriedDepth = 0;

// Every signal action of this process, given back as it was. Most are the plain default, kept as
// that alone: a whole action for each of the 64 would be 10 KB of stack under the program.
class SavedActions {
 public:
  SavedActions() {
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction action {};
      if (::sigaction(signal, nullptr, &action) != 0) {
        kinds_[static_cast<std::size_t>(signal)] = Kind::Unknown;
      } else if (isPlainDefault(action)) {
        kinds_[static_cast<std::size_t>(signal)] = Kind::PlainDefault;
      } else {
        kinds_[static_cast<std::size_t>(signal)] = Kind::Other;
        others_.push_back({signal, action});
      }
    }
  }
  SavedActions(const SavedActions&) = delete;
  SavedActions& operator=(const SavedActions&) = delete;
  ~SavedActions() {
    for (int signal = 1; signal < NSIG; ++signal) {
      if (kinds_[static_cast<std::size_t>(signal)] == Kind::PlainDefault) {
        os::setDefaultAction(signal);
      }
    }
    for (const Saved& one : others_) ::sigaction(one.signal, &one.action, nullptr);
  }

  // As an exec leaves them.
  void resetAsAfterExec(const std::vector<int>& defaultSignals) const {
    for (const Saved& one : others_) {
      if (os::execResetsAction(one.signal, one.action, defaultSignals)) {
        os::setDefaultAction(one.signal);
      }
    }
  }

 private:
  // The default action with nothing beside it: no flag a program can see, no mask.
  static bool isPlainDefault(const struct sigaction& action) {
    constexpr int kRestorer = 0x04000000;  // the C library's own, on every action it sets
    return action.sa_handler == SIG_DFL && (action.sa_flags & ~kRestorer) == 0 &&
           sigisemptyset(&action.sa_mask) != 0;
  }
  enum class Kind : unsigned char { Unknown, PlainDefault, Other };
  struct Saved {
    int signal;
    struct sigaction action;
  };
  std::array<Kind, NSIG> kinds_{};
  std::vector<Saved> others_;
};

class SavedDirectory {
 public:
  SavedDirectory() : fd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  SavedDirectory(const SavedDirectory&) = delete;
  SavedDirectory& operator=(const SavedDirectory&) = delete;
  ~SavedDirectory() {
    if (fd_ < 0) return;
    [[maybe_unused]] const int ignored = ::fchdir(fd_);
    ::close(fd_);
  }

 private:
  int fd_;
};

}  // namespace

void leaveProgram(int status) {
  if (gCarriedDepth > 0) throw ProgramEnded{status};
  std::exit(status);
}

CarriedResult runCarriedHere(os::ChildStart start) {
  const SavedDirectory directory;
  if (!start.workingDirectory.empty() && ::chdir(start.workingDirectory.c_str()) != 0) {
    return {0, errno};
  }
  int null = -1;
  if (start.stdinFromNull && (null = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) {
    return {0, errno};
  }
  // Put back after the carried program had others in their place.
  const SavedDescriptor input(STDIN_FILENO, null);
  if (null >= 0) ::close(null);
  const SavedDescriptor output(STDOUT_FILENO, start.stdoutFd);
  const SavedDescriptor errors(STDERR_FILENO, start.stderrFd);
  for (const int error : {input.error(), output.error(), errors.error()}) {
    if (error != 0) return {0, error};
  }

  if (start.arguments.empty()) start.arguments.push_back(start.program);
  std::vector<char*> envp;
  char** const parentEnvironment = environ;
  if (start.environment) {
    envp = start.environment->pointers();
    environ = envp.data();
  }
  const SavedActions actions;
  actions.resetAsAfterExec(start.defaultSignals);

  CarriedResult result;
  ++gCarriedDepth;
  try {
    result.status = start.carried(start.arguments);
  } catch (const ProgramEnded& ended) {
    result.status = ended.status;
  } catch (...) {
    std::terminate();  // as an exception out of a program's main would end it
  }
  --gCarriedDepth;
  environ = parentEnvironment;
  return result;
}

}  // namespace tv::os

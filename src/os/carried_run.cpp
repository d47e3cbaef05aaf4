#include "os/carried_run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

extern char** environ;

namespace tv::os {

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

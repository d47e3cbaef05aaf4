#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Starting a program on the host, without a shell in between: in a process of its own, or, for
// a program this executable carries, inside this process as an exec would have run it.
namespace tv::os {

// A child's environment as NAME=value texts: entries of this process's environment, taken as
// they stand (environ's texts outlive every start), then texts of its own.
class ChildEnvironment {
 public:
  ChildEnvironment() = default;
  // Texts of its own only.
  ChildEnvironment(std::vector<std::string> texts) : added_(std::move(texts)) {}  // NOLINT
  void keep(char* entry) { kept_.push_back(entry); }
  void add(std::string text) { added_.push_back(std::move(text)); }
  void reserve(std::size_t kept) { kept_.reserve(kept); }
  // As envp has them: a pointer to each text, then a null one; valid while this stays as it is.
  std::vector<char*> pointers();

 private:
  std::vector<char*> kept_;
  std::vector<std::string> added_;
};

// A program to start on the host, without a shell in between.
struct ChildStart {
  std::string program;                 // host path of the file to execute
  std::vector<std::string> arguments;  // argv, its name first
  // The child's environment; the parent's when not given.
  std::optional<ChildEnvironment> environment;
  std::string workingDirectory;  // the parent's when empty
  bool stdinFromNull = false;
  int stdoutFd = -1;  // inherited when -1
  int stderrFd = -1;  // inherited when -1
  // Signals the parent ignores for itself but the child must receive as usual.
  std::vector<int> defaultSignals;
  // When set, the child runs this instead of executing `program`: a program this executable
  // carries itself, started as if executed (its name, folder, environment, descriptors and
  // signal actions as an exec would leave them) without loading the program again. Its result
  // is the child's exit status.
  std::function<int(const std::vector<std::string>& arguments)> carried;
  // The child is sent SIGHUP when this process dies, however it dies (a kill included), so that
  // it never outlives the one waiting for it; one whose parent is gone before that holds exits
  // at once with 128 + SIGHUP.
  bool endsWithParent = false;
  // Descriptors, close-on-exec here, that the child keeps across its exec.
  std::vector<int> keptDescriptors;
};

struct Child {
  pid_t pid = -1;
  int error = 0;  // errno when it could not be started (the program is missing, not executable...)
};

Child startChild(const ChildStart& start);
// The texts as argv and envp have them: a pointer to each, then a null one.
std::vector<char*> pointersTo(std::vector<std::string>& texts);
// Whether an exec changes `action` of `signal`: a caught signal goes back to its default, an
// ignored one stays ignored unless `defaultSignals` lists it. Async-signal-safe.
bool execResetsAction(int signal, const struct sigaction& action,
                      const std::vector<int>& defaultSignals);
void setDefaultAction(int signal);
// Waits for the child to end, going on after EINTR; its wait status.
int waitForChild(pid_t pid);
// The child that startChild started last and waitForChild has not yet seen end; 0 when none.
// Known before any signal of this process is handled after the start, so that a handler can
// pass a signal on to it. Async-signal-safe.
pid_t childBeingWaitedFor() noexcept;
// From now on startChild starts nothing and fails with ECANCELED: for a signal handler ending
// the process, so that a start it came just before does not go on. Async-signal-safe.
void refuseChildStarts() noexcept;

// How a program ends once it is done: the process's exit, or, for a program carried out inside
// the process of the one that started it (runCarriedHere), a return to that one.
[[noreturn]] void leaveProgram(int status);

// Thrown by leaveProgram inside runCarriedHere; nothing else catches it.
struct ProgramEnded {
  int status;
};

// Runs start.carried inside this process as an exec of start.program would run it: in its
// working directory, with its environment and descriptors, and with caught signals at their
// defaults (the ones in start.defaultSignals too when ignored). The working directory, the
// environment, the descriptors and the signal actions are given back after; what the DOS world
// keeps in memory (the process's drives) its caller keeps. A start without a fork or a load: for
// a program this process carries and runs once.
// Its exit status, or the Child's error when it could not be set up.
struct CarriedResult {
  int status = 0;
  int error = 0;
};
CarriedResult runCarriedHere(ChildStart start);

}  // namespace tv::os

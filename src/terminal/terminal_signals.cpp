#include "terminal/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "os/end_actions.h"
#include "os/posix.h"

namespace tv::host {

namespace {

struct SignalRestore {
  int inputFd = -1;
  int outputFd = -1;
  termios saved{};
  std::array<char, 512> reset{};
  std::size_t resetLength = 0;
};
SignalRestore gRestore;
volatile std::sig_atomic_t gTerminalTaken = 0;
volatile std::sig_atomic_t gKeyboardQuiet = 0;
int gWakePipe[2] = {-1, -1};
Device* gOpenDevice = nullptr;
// What the wake pipe carries: a resize, or a continue after a stop from outside.
constexpr char kWakeResize = 'r';
constexpr char kWakeContinued = 'c';
// Room for the end handler when a runaway recursion has used up the stack.
alignas(16) std::array<char, 64 * 1024> gSignalStack;

void giveTerminalBack() {
  if (gTerminalTaken == 0) return;
  gTerminalTaken = 0;
  os::writeAll(gRestore.outputFd, gRestore.reset.data(), gRestore.resetLength);
  ::tcsetattr(gRestore.inputFd, TCSANOW, &gRestore.saved);
}

void wake(char why) { [[maybe_unused]] ssize_t ignored = ::write(gWakePipe[1], &why, 1); }

// Gives the signal its default action and lets it through, so that it acts as if no handler had
// been there. Async-signal-safe.
void restoreDefault(int signalNumber) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signalNumber, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// Raises the signal again with its default action, so that the process ends as the signal says.
void raiseAsDefault(int signalNumber) {
  restoreDefault(signalNumber);
  ::raise(signalNumber);
}

extern "C" void onEndSignal(int signalNumber) {
  giveTerminalBack();
  if (gKeyboardQuiet != 0) ::tcsetattr(gRestore.inputFd, TCSANOW, &gRestore.saved);
  os::runEndActions(os::EndOf::Process);
  // A fault of the program itself ends it as that signal, so that its parent and a core file
  // tell the real cause; a signal sent to end it is a handled end.
  if (isFaultSignal(signalNumber)) raiseAsDefault(signalNumber);
  ::_exit(128 + signalNumber);
}

// A stop sent from outside (kill -TSTP) stops the whole job, as Ctrl-Z does, so that the shell
// takes the terminal, given back to it; the program takes it again, with the whole picture,
// when it continues.
extern "C" void onStopSignal(int signalNumber) {
  const int savedErrno = errno;
  const bool taken = gTerminalTaken != 0;
  giveTerminalBack();
  restoreDefault(signalNumber);
  ::kill(0, signalNumber);  // stops here until SIGCONT
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigfillset(&stop.sa_mask);
  ::sigaction(signalNumber, &stop, nullptr);
  if (taken) wake(kWakeContinued);
  errno = savedErrno;
}

extern "C" void onResize(int) {
  const int savedErrno = errno;
  wake(kWakeResize);
  errno = savedErrno;
}

extern "C" void atProgramExit() {
  if (gOpenDevice != nullptr) gOpenDevice->suspend();
}

}  // namespace

std::vector<int> endSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime) signals.push_back(realTime);
  return signals;
}

bool isFaultSignal(int signalNumber) {
  switch (signalNumber) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
      return true;
    default:
      return false;
  }
}

void installTerminalSignalHandlers() {
  stack_t alternate{};
  alternate.ss_sp = gSignalStack.data();
  alternate.ss_size = gSignalStack.size();
  ::sigaltstack(&alternate, nullptr);
  struct sigaction end {};
  end.sa_handler = onEndSignal;
  sigfillset(&end.sa_mask);
  end.sa_flags = SA_ONSTACK;
  for (int signalNumber : endSignals()) ::sigaction(signalNumber, &end, nullptr);
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigfillset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);
}

namespace {
FirstWaitHook gFirstWaitHook;
}  // namespace

void setFirstWaitHook(FirstWaitHook hook) { gFirstWaitHook = std::move(hook); }

void runFirstWaitHook() {
  if (const FirstWaitHook hook = std::exchange(gFirstWaitHook, nullptr)) hook();
}

bool saveShellModes(int inputFd) { return ::tcgetattr(inputFd, &gRestore.saved) == 0; }

const termios& shellModes() { return gRestore.saved; }

void prepareSignalRestore(int inputFd, int outputFd, std::string_view reset) {
  gRestore.inputFd = inputFd;
  gRestore.outputFd = outputFd;
  gRestore.resetLength = std::min(gRestore.reset.size(), reset.size());
  std::memcpy(gRestore.reset.data(), reset.data(), gRestore.resetLength);
}

void markTerminalTaken(Device& device) {
  gTerminalTaken = 1;
  static bool exitHookSet = false;
  if (!exitHookSet) {
    std::atexit(atProgramExit);
    exitHookSet = true;
  }
  gOpenDevice = &device;
}

void markTerminalGivenBack() { gTerminalTaken = 0; }

void forgetTerminalDevice(const Device& device) {
  if (gOpenDevice == &device) gOpenDevice = nullptr;
}

void setKeyboardQuiet(bool quiet) { gKeyboardQuiet = quiet ? 1 : 0; }

void watchResizes() {
  if (gWakePipe[0] < 0 && ::pipe2(gWakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    gWakePipe[0] = gWakePipe[1] = -1;
  }
  struct sigaction resize {};
  resize.sa_handler = onResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &resize, nullptr);
}

void stopWatchingResizes() { ::signal(SIGWINCH, SIG_DFL); }

int wakeDescriptor() { return gWakePipe[0]; }

WakeReasons takeWakeReasons() {
  WakeReasons reasons;
  char bytes[64];
  for (ssize_t got = 0; (got = ::read(gWakePipe[0], bytes, sizeof bytes)) > 0;) {
    for (ssize_t i = 0; i < got; ++i) {
      reasons.resized = reasons.resized || bytes[i] == kWakeResize;
      reasons.continued = reasons.continued || bytes[i] == kWakeContinued;
    }
  }
  return reasons;
}

}  // namespace tv::host

#pragma once

#include <termios.h>

#include <functional>
#include <string_view>
#include <vector>

#include "host/device.h"

// What the signal handlers of the terminal device share with it: plain data, set up while the
// device opens, so that a handler only calls write() and tcsetattr().
namespace tv::host {

// The signals that end a process and can be caught: each gives the terminal back and runs the
// end actions (os/end_actions.h). The faults among them (SEGV, BUS, FPE, ILL, ABRT, TRAP, SYS)
// then end the program as that signal, the others with status 128 + the signal.
std::vector<int> endSignals();
bool isFaultSignal(int signalNumber);

// The end signals and SIGTSTP from outside handled: see TerminalDevice::installEndSignalHandlers.
void installTerminalSignalHandlers();

// Called once, the first time the device waits for input with nothing to wait out but the user:
// for what can wait until the picture is up. None when empty.
using FirstWaitHook = std::function<void()>;
void setFirstWaitHook(FirstWaitHook hook);
void runFirstWaitHook();

// The shell's terminal modes, read from `inputFd` as the device opens; false when it is no
// terminal. Every giving back restores them.
bool saveShellModes(int inputFd);
const termios& shellModes();

// What a handler writes to `outputFd` to give the terminal back (at most 512 bytes are kept).
void prepareSignalRestore(int inputFd, int outputFd, std::string_view reset);

// The terminal taken by `device`: the handlers give it back from now on, and so does the
// program's exit.
void markTerminalTaken(Device& device);
// Given back by the device itself: the handlers leave it alone.
void markTerminalGivenBack();
// `device` ends: the program's exit no longer reaches it.
void forgetTerminalDevice(const Device& device);
// Set while the device holds the given-back terminal without echo: an end signal then still
// brings the echo back.
void setKeyboardQuiet(bool quiet);

// SIGWINCH and a continue after a stop wake the device through a pipe.
void watchResizes();
void stopWatchingResizes();
// The pipe's reading end, -1 when there is none.
int wakeDescriptor();
struct WakeReasons {
  bool resized = false;
  bool continued = false;
};
// Empties the pipe: what happened since it was last read.
WakeReasons takeWakeReasons();

}  // namespace tv::host

#pragma once

#include <termios.h>

#include <string>

namespace tv::app {

// tv's hold on the terminal while the batch runs: the chooser gives the terminal back on every
// end it can see, but not when it is killed outright (SIGKILL, the out-of-memory killer). Then
// tv, the last one left, puts it back as it found it.
class TerminalGuard {
 public:
  // Notes the modes of the terminal on `inputFd`; the give-back sequences go to `outputFd`.
  TerminalGuard(int inputFd, int outputFd);

  // After the batch, with its status: when the modes are not as they were, restores them, leaves
  // the alternate screen, ends mouse reports, shows the cursor, and returns what tv should say
  // about it; otherwise empty.
  std::string restoreIfChanged(int batchStatus) const;

 private:
  int inputFd_;
  int outputFd_;
  bool noted_ = false;
  termios modes_{};
};

// The line for a status that tells a death by signal (128 + n), or for one that does not.
std::string terminalRestoredMessage(int batchStatus);

}  // namespace tv::app

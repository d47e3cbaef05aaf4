#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>

#include "host/result.h"

namespace tv::app {

// tv's hold on the terminal while the batch runs: the chooser gives the terminal back on every
// end it can see, but not when it is killed outright (SIGKILL, the out-of-memory killer). Then
// tv, the last one left, puts it back as it found it.
class TerminalGuard {
 public:
  // Notes the modes of the terminal on `inputFd`; the give-back sequences go to `outputFd`.
  TerminalGuard(int inputFd, int outputFd);
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
  ~TerminalGuard();

  // After the batch, with its status: when the modes are not as they were, restores them, leaves
  // the alternate screen, ends mouse reports, shows the cursor, and returns what tv should say
  // about it; otherwise empty.
  std::string restoreIfChanged(int batchStatus) const;

  // For a chooser inside tv's process, which nothing outlives: a watcher process that puts the
  // terminal back when tv ends without doing so while the chooser has it (SIGKILL, the
  // out-of-memory killer). Whether one can be started here, and its start, or why none could be.
  // While it runs, a death of this process on an end signal tells it that the chooser gave the
  // terminal back (os/end_actions.h), as the end handler has just done.
  bool canWatch() const;
  host::Status startWatcher();
  // The chooser takes the terminal now, and has given it back (both async-signal-safe).
  void chooserHasTerminal() const noexcept;
  void chooserGaveTerminalBack() const noexcept;
  // At tv's end: the watcher's pipe ends, so it ends, and tv waits for it rather than leave the
  // system a child to reap. A watcher that does not end within a second (stopped) is left.
  void endWatcher();

 private:
  int inputFd_;
  int outputFd_;
  bool noted_ = false;
  termios modes_{};
  int watcherFd_ = -1;  // the writing end of the watcher's pipe
  pid_t watcher_ = -1;
  int endAction_ = -1;
};

// The watcher's own name as argv[0]; tv started so runs watchTerminal instead of its own main.
inline constexpr const char* kWatcherName = "tv-terminal-watch";
// The watcher: reads the modes from descriptor 3, then notes of who has the terminal; at the end
// of the pipe, while the chooser has the terminal, restores it on descriptors 0 and 1.
int watchTerminal();

// The line for a status that tells a death by signal (128 + n), or for one that does not.
std::string terminalRestoredMessage(int batchStatus);

}  // namespace tv::app

#include "guard/terminal_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tv::app {
namespace {

// Without a terminal there are no modes to give back: nothing is restored, and no watcher is
// started, with the reason said.
TEST(TerminalGuard, OffATerminalNothingIsWatchedOrRestored) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  TerminalGuard guard(fds[0], fds[1]);
  EXPECT_FALSE(guard.canWatch());
  const host::Status started = guard.startWatcher();
  ASSERT_FALSE(started.ok());
  EXPECT_FALSE(started.failure().message.empty());
  EXPECT_EQ(guard.restoreIfChanged(0), "");
  guard.endWatcher();
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace tv::app

#include "terminal/terminal_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "os/end_actions.h"

namespace tv::host {
namespace {

int gPipe[2] = {-1, -1};

void note(const void* letter) noexcept {
  [[maybe_unused]] const ssize_t ignored = ::write(gPipe[1], letter, 1);
}

constexpr char kProgram = 'p', kProcess = 'P';

// An end signal runs every end action of the process, the program's first here by their step,
// and then ends as the signal says: a sent one with 128 + the signal, a fault as the fault.
TEST(TerminalSignals, AnEndSignalRunsTheEndActionsAndEndsAsTheSignalSays) {
  struct Case {
    int signalNumber;
    bool fault;
  };
  for (const Case c : {Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGABRT, true}}) {
    ASSERT_EQ(::pipe2(gPipe, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      installTerminalSignalHandlers();
      os::addEndAction(os::EndStep::Folders, os::EndOf::Process, note, &kProcess);
      os::addEndAction(os::EndStep::Files, os::EndOf::Program, note, &kProgram);
      ::raise(c.signalNumber);
      ::_exit(1);
    }
    ::close(gPipe[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::string ran;
    char buffer[16];
    for (ssize_t got; (got = ::read(gPipe[0], buffer, sizeof buffer)) > 0;)
      ran.append(buffer, static_cast<std::size_t>(got));
    ::close(gPipe[0]);
    const std::string what = ::sigabbrev_np(c.signalNumber);
    EXPECT_EQ(ran, "pP") << what;
    if (c.fault) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signalNumber) << what << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signalNumber)
          << what << status;
    }
  }
}

}  // namespace
}  // namespace tv::host

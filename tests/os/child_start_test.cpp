#include "os/child_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/posix.h"
#include "support/temp_folder.h"

namespace tv::os {
namespace {

namespace fs = std::filesystem;

// Runs the child with its output into a pipe and returns what it wrote.
std::string outputOf(ChildStart start, int* status = nullptr) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  start.stdoutFd = fds[1];
  const Child child = startChild(start);
  ::close(fds[1]);
  std::string output;
  char block[256];
  for (ssize_t got; (got = ::read(fds[0], block, sizeof block)) > 0;) {
    output.append(block, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  EXPECT_EQ(child.error, 0);
  const int ended = child.pid > 0 ? waitForChild(child.pid) : 0;
  if (status != nullptr) *status = ended;
  return output;
}

TEST(StartChild, RunsTheProgramWithItsArgumentsFolderAndEnvironment) {
  const testing::TempFolder folder("tv-posix");
  ChildStart start;
  start.program = "/bin/sh";
  start.arguments = {"sh", "-c", "pwd; echo \"$1 $GREETING\"; cat", "sh", "one two"};
  start.environment = std::vector<std::string>{"GREETING=hello"};
  start.workingDirectory = folder.path().string();
  start.stdinFromNull = true;  // cat ends at once instead of reading the test's input
  int status = 0;
  EXPECT_EQ(outputOf(start, &status), folder.path().string() + "\none two hello\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(StartChild, AMissingProgramIsReportedNotRun) {
  ChildStart start;
  start.program = "/no/such/program";
  const Child child = startChild(start);
  EXPECT_EQ(child.error, ENOENT);
  EXPECT_EQ(child.pid, -1);
}

// A signal handler ending the process refuses the starts that follow, carried ones too; ctest
// runs each test in a process of its own, so no other test is refused.
TEST(StartChild, NothingStartsOnceStartsAreRefused) {
  // The refusal holds for the rest of the process: it is tried in a fork, which tells by its
  // status what it saw, so that the tests after this one can still start programs.
  const pid_t tried = ::fork();
  ASSERT_GE(tried, 0);
  if (tried == 0) {
    refuseChildStarts();
    ChildStart start;
    start.program = "/bin/true";
    const Child child = startChild(start);
    ChildStart carried;
    carried.program = "/bin/true";
    carried.carried = [](const std::vector<std::string>&) { return 0; };
    const bool refused =
        child.pid == -1 && child.error == ECANCELED && startChild(carried).error == ECANCELED;
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(tried, &status, 0), tried);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a start went ahead";
}

TEST(StartChild, ASignalIgnoredHereIsDeliveredToTheChildWhenAsked) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &old);
  ChildStart start;
  start.program = "/bin/sh";
  start.arguments = {"sh", "-c", "kill -INT $$; echo survived"};
  start.defaultSignals = {SIGINT};
  int status = 0;
  EXPECT_EQ(outputOf(start, &status), "");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);

  start.defaultSignals.clear();
  EXPECT_EQ(outputOf(start), "survived\n") << "without it the child inherits the ignoring";
  ::sigaction(SIGINT, &old, nullptr);
}

// The processors this process may run on, as a list of their numbers.
std::string allowedProcessors() {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return "unknown";
  std::string list;
  for (std::size_t processor = 0; processor < CPU_SETSIZE; ++processor) {
    if (CPU_ISSET(processor, &allowed)) list += std::to_string(processor) + ",";
  }
  return list;
}

// What a carried child finds of the world an exec would have given it, written to its output.
int reportWorld(const std::vector<std::string>& arguments) {
  char name[32] = {};
  std::FILE* comm = std::fopen("/proc/self/comm", "r");
  if (comm != nullptr) {
    if (std::fgets(name, sizeof name, comm) == nullptr) name[0] = '\0';
    std::fclose(comm);
  }
  std::string text;
  for (const std::string& argument : arguments) text += argument + "|";
  const char* greeting = std::getenv("GREETING");
  text += std::string("\n") + (greeting != nullptr ? greeting : "-") + "\n" + name;
  text += std::filesystem::current_path().string() + "\n";
  for (const int signal : {SIGINT, SIGUSR1, SIGUSR2}) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    text += now.sa_handler == SIG_DFL   ? "default "
            : now.sa_handler == SIG_IGN ? "ignored "
                                        : "caught ";
  }
  text += "\n" + allowedProcessors();
  writeAll(STDOUT_FILENO, text);
  return 7;
}

extern "C" void noteSignal(int) {}

TEST(StartChild, ACarriedProgramRunsInAChildSetUpAsAnExecWouldLeaveIt) {
  const testing::TempFolder folder("tv-posix");
  struct sigaction ignore {
  }, catcher{}, oldInt{}, oldUsr1{}, oldUsr2{};
  ignore.sa_handler = SIG_IGN;
  catcher.sa_handler = noteSignal;
  ::sigaction(SIGINT, &ignore, &oldInt);     // ignored here only: default there
  ::sigaction(SIGUSR1, &catcher, &oldUsr1);  // a handler does not survive an exec
  ::sigaction(SIGUSR2, &ignore, &oldUsr2);   // an ignored signal does
  ChildStart start;
  start.program = "/some/folder/TvChoose.EXE";  // never loaded: only its name is taken
  start.arguments = {"TvChoose.EXE", "A.TXT"};
  start.environment = std::vector<std::string>{"GREETING=hello"};
  start.workingDirectory = folder.path().string();
  start.defaultSignals = {SIGINT};
  start.carried = reportWorld;
  const std::string processors = allowedProcessors();
  int status = 0;
  EXPECT_EQ(outputOf(start, &status), "TvChoose.EXE|A.TXT|\nhello\nTvChoose.EXE\n" +
                                          folder.path().string() + "\ndefault default ignored \n" +
                                          processors)
      << "started on this processor, it may then run on any this process may";
  EXPECT_EQ(allowedProcessors(), processors) << "and so may this process again";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
  EXPECT_EQ(std::getenv("GREETING"), nullptr) << "the parent's environment is its own";
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGUSR1, &oldUsr1, nullptr);
  ::sigaction(SIGUSR2, &oldUsr2, nullptr);
}

// This process's line of allowed processors, as /proc shows it.
std::string allowedLine(const std::string& status) {
  const std::size_t at = status.find("Cpus_allowed_list:");
  return at == std::string::npos ? "none" : status.substr(at, status.find('\n', at) - at);
}

TEST(StartChild, AnExecutedProgramMayRunOnEveryProcessorThisProcessMay) {
  // However it was started, it is held on no processor this process is not.
  ChildStart start;
  start.program = "/bin/cat";
  start.arguments = {"cat", "/proc/self/status"};
  const std::string child = allowedLine(outputOf(start));
  std::string own;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  ASSERT_NE(status, nullptr);
  for (char line[512]; std::fgets(line, sizeof line, status) != nullptr;) own += line;
  std::fclose(status);
  EXPECT_EQ(child, allowedLine(own));
  EXPECT_NE(child, "none");
}

TEST(StartChild, ACarriedProgramThatCannotBeSetUpIsReportedNotRun) {
  ChildStart start;
  start.program = "/some/folder/TvChoose.EXE";
  start.workingDirectory = "/no/such/folder";
  start.carried = [](const std::vector<std::string>&) { return 0; };
  const Child child = startChild(start);
  EXPECT_EQ(child.error, ENOENT);
  EXPECT_EQ(child.pid, -1);
}

extern "C" void noteCarriedSignal(int) {}

struct Seen {
  std::vector<std::string> arguments;
  std::string greeting;
  fs::path folder;
  bool interruptsByDefault = false;
  bool usr1ByDefault = false;
};
Seen gSeen;

// Sees its world, then changes all it can of this process's and ends through leaveProgram.
int lookAndChange(const std::vector<std::string>& arguments) {
  gSeen.arguments = arguments;
  const char* greeting = std::getenv("GREETING");
  gSeen.greeting = greeting != nullptr ? greeting : "-";
  gSeen.folder = fs::current_path();
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  gSeen.interruptsByDefault = now.sa_handler == SIG_DFL;
  ::sigaction(SIGUSR1, nullptr, &now);
  gSeen.usr1ByDefault = now.sa_handler == SIG_DFL;
  ::setenv("LEFT_BEHIND", "yes", 1);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR2, &ignore, nullptr);
  if (::chdir("/") != 0) return 99;
  leaveProgram(5);
}

TEST(RunCarriedHere, RunsTheProgramAsAnExecWouldAndGivesBackWhatItChanged) {
  const testing::TempFolder folder("tv-carried");
  const fs::path before = fs::current_path();
  struct sigaction ignore {
  }, catcher{}, oldInt{}, oldUsr1{}, oldUsr2{};
  ignore.sa_handler = SIG_IGN;
  catcher.sa_handler = noteCarriedSignal;
  ::sigaction(SIGINT, &ignore, &oldInt);     // ignored here only: default there
  ::sigaction(SIGUSR1, &catcher, &oldUsr1);  // a handler does not survive an exec
  ::sigaction(SIGUSR2, nullptr, &oldUsr2);
  os::ChildStart start;
  start.program = "/some/folder/TvChoose.EXE";
  start.arguments = {"TvChoose.EXE", "A.TXT"};
  start.environment = std::vector<std::string>{"GREETING=hello"};
  start.workingDirectory = folder.path().string();
  start.defaultSignals = {SIGINT};
  start.carried = lookAndChange;

  const CarriedResult result = runCarriedHere(start);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.status, 5) << "its end through leaveProgram came back here";
  EXPECT_EQ(gSeen.arguments, start.arguments);
  EXPECT_EQ(gSeen.greeting, "hello");
  EXPECT_EQ(gSeen.folder, folder.path());
  EXPECT_TRUE(gSeen.interruptsByDefault);
  EXPECT_TRUE(gSeen.usr1ByDefault);

  EXPECT_EQ(fs::current_path(), before);
  EXPECT_EQ(std::getenv("LEFT_BEHIND"), nullptr);
  EXPECT_EQ(std::getenv("GREETING"), nullptr);
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ::sigaction(SIGUSR1, nullptr, &now);
  EXPECT_EQ(now.sa_handler, noteCarriedSignal);
  ::sigaction(SIGUSR2, nullptr, &now);
  EXPECT_EQ(now.sa_handler, oldUsr2.sa_handler);
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGUSR1, &oldUsr1, nullptr);
}

TEST(RunCarriedHere, AFolderThatCannotBeEnteredIsReportedNotRun) {
  os::ChildStart start;
  start.program = "/some/folder/TvChoose.EXE";
  start.workingDirectory = "/no/such/folder";
  bool ran = false;
  start.carried = [&ran](const std::vector<std::string>&) {
    ran = true;
    return 0;
  };
  EXPECT_EQ(runCarriedHere(start).error, ENOENT);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tv::os

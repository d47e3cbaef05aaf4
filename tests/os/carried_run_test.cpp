#include "os/carried_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tv::os {
namespace {

namespace fs = std::filesystem;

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

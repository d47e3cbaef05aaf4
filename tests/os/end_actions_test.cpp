#include "os/end_actions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tv::os {
namespace {

// Each action writes its letter (the context) into a pipe, so that a run in a child shows too.
class EndActionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe2(gPipe, O_NONBLOCK | O_CLOEXEC), 0); }
  void TearDown() override {
    for (const int slot : slots_) removeEndAction(slot);
    ::close(gPipe[0]);
    ::close(gPipe[1]);
  }

  static void note(const void* letter) noexcept {
    [[maybe_unused]] const ssize_t ignored = ::write(gPipe[1], letter, 1);
  }
  int add(EndStep step, EndOf scope, const char& letter) {
    const int slot = addEndAction(step, scope, note, &letter);
    if (slot >= 0) slots_.push_back(slot);
    return slot;
  }
  static std::string ran() {
    std::string letters;
    char buffer[64];
    for (ssize_t got; (got = ::read(gPipe[0], buffer, sizeof buffer)) > 0;)
      letters.append(buffer, static_cast<std::size_t>(got));
    return letters;
  }

  static inline int gPipe[2] = {-1, -1};
  std::vector<int> slots_;
};

constexpr char kA = 'a', kB = 'b', kC = 'c', kD = 'd';

TEST_F(EndActionsTest, TheyRunByStepWhateverTheOrderTheyCameIn) {
  ASSERT_GE(add(EndStep::Folders, EndOf::Process, kD), 0);
  ASSERT_GE(add(EndStep::Notes, EndOf::Process, kC), 0);
  ASSERT_GE(add(EndStep::Files, EndOf::Program, kB), 0);
  ASSERT_GE(add(EndStep::Litter, EndOf::Program, kA), 0);
  runEndActions(EndOf::Process);
  EXPECT_EQ(ran(), "abcd");
  // A fatal stop that returns to the process carrying the program leaves the process's alone.
  runEndActions(EndOf::Program);
  EXPECT_EQ(ran(), "ab");
}

TEST_F(EndActionsTest, ARemovedActionNoLongerRunsAndItsSlotIsTakenAgain) {
  const int first = add(EndStep::Files, EndOf::Program, kA);
  ASSERT_GE(add(EndStep::Files, EndOf::Program, kB), 0);
  ASSERT_GE(first, 0);
  removeEndAction(first);
  removeEndAction(-1);
  runEndActions(EndOf::Process);
  EXPECT_EQ(ran(), "b");
  EXPECT_EQ(add(EndStep::Files, EndOf::Program, kC), first);
}

TEST_F(EndActionsTest, AFullListSaysSoAndWhatItHoldsStillRuns) {
  int added = 0;
  while (added < 64 && add(EndStep::Notes, EndOf::Program, kA) >= 0) ++added;
  ASSERT_LT(added, 64) << "the list is fixed in size";
  EXPECT_GE(added, 4) << "room for every owner";
  EXPECT_EQ(add(EndStep::Notes, EndOf::Program, kB), -1);
  runEndActions(EndOf::Program);
  EXPECT_EQ(ran(), std::string(static_cast<std::size_t>(added), 'a'));
}

TEST_F(EndActionsTest, AForksDeathLeavesItsParentsProcessActionsAlone) {
  ASSERT_GE(add(EndStep::Litter, EndOf::Program, kA), 0);
  ASSERT_GE(add(EndStep::Folders, EndOf::Process, kD), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    runEndActions(EndOf::Process);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(ran(), "a") << "the program's actions are the fork's too";
  runEndActions(EndOf::Process);
  EXPECT_EQ(ran(), "ad");
}

}  // namespace
}  // namespace tv::os

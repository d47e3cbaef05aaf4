#include "console/fatal_stop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/files.h"
#include "files_support.h"
#include "launch/launch_guard.h"
#include "support/headless_device.h"

namespace tv {
namespace {

using host::DosError;
using testing::readBytes;
using testing::writeBytes;

// Shows on standard output when the terminal is given back and when a key is awaited, so that
// the order of the stop's steps can be read from what it printed.
class RecordingDevice : public host::HeadlessDevice {
 public:
  explicit RecordingDevice(bool console) : console_(console) {}
  void suspend() override {
    if (suspended_) return;
    suspended_ = true;
    say("[suspend]");
  }
  bool isConsole() const override { return console_; }
  void waitAnyKey() override { say("[key]"); }

 private:
  static void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
  bool console_;
  bool suspended_ = false;
};

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

class FatalStopTest : public testing::PrefixFixture {
 protected:
  // Runs `stop` in a child whose standard output goes to a file and gives back what it printed.
  // A failure must not read as success: the fatal stop ends with status 1.
  template <typename Stop>
  std::string outputOf(Stop stop, int status = 1) {
    const std::string file = (root_ / "stdout.txt").string();
    EXPECT_EXIT(
        {
          const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          ::dup2(fd, STDOUT_FILENO);
          stop();
        },
        ::testing::ExitedWithCode(status), "");
    return readBytes(file);
  }
};

TEST_F(FatalStopTest, PrintsTheMessageOnTheNormalScreenWithModuleAndPlace) {
  const FailurePlace where = FailurePlace::here();
  const std::string printed = outputOf([&] {
    RecordingDevice device(false);
    attachDevice(device);
    fatalStop(DosError::DiskFull, where);
  });
  // The terminal is given back first, then: a line end, the message, the place as SSSS:LLLL
  // with the failing line as LLLL, a line end.
  const std::string start = "[suspend]\nDisk full in module TVCHOOSE at address ";
  ASSERT_EQ(printed.size(), start.size() + 10) << printed;
  EXPECT_EQ(printed.substr(0, start.size()), start);
  const std::string source = printed.substr(start.size(), 4);
  EXPECT_EQ(source.find_first_not_of("0123456789ABCDEF"), std::string::npos) << printed;
  EXPECT_EQ(printed.substr(start.size() + 4), ":" + hex4(where.line) + "\n") << printed;

  // Another place in the same source file keeps the first group.
  const std::string other = outputOf([] { fatalStop(DosError::FileNotFound); });
  const std::string otherStart = "\nFile not found in module TVCHOOSE at address " + source + ":";
  EXPECT_EQ(other.substr(0, otherStart.size()), otherStart) << other;
}

TEST_F(FatalStopTest, AsksForAKeyOnlyAtTheConsole) {
  // A device that is not the console, and the console without a terminal on stdin and stdout.
  for (bool console : {false, true}) {
    const std::string printed = outputOf([&] {
      RecordingDevice device(console);
      attachDevice(device);
      fatalStop(DosError::FileNotFound);
    });
    EXPECT_EQ(printed.find("Hit any key"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("[key]"), std::string::npos) << printed;
  }
}

TEST_F(FatalStopTest, AtTheConsoleWaitsForAKeyAfterTheMessage) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  EXPECT_EXIT(
      {
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        RecordingDevice device(true);
        attachDevice(device);
        fatalStop(DosError::FileNotFound);
      },
      ::testing::ExitedWithCode(1), "");

  // The slave stays open here, so what the child wrote waits in the master.
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen.find("[key]\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 200) <= 0) continue;
    char block[256];
    const ssize_t got = ::read(master, block, sizeof block);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (block[i] != '\r') seen += block[i];
    }
  }
  ::close(slave);
  ::close(master);
  const std::string start = "[suspend]\nFile not found in module TVCHOOSE at address ";
  ASSERT_EQ(seen.substr(0, start.size()), start) << seen;
  EXPECT_EQ(seen.substr(start.size() + 9), "\n\nHit any key to return to system[key]\n") << seen;
}

TEST_F(FatalStopTest, RewritesTheGuardedBatchAndThrowsAwayAnUnfinishedSave) {
  writeBytes(onC("Tavelorn/TV.Bat"), "stale launch\r\n");
  writeBytes(onC("Tavelorn/TXT.DAT"), "\"OLD\"\r\n");
  outputOf([&] {
    launch::armLaunchGuard(onC("Tavelorn/TV.Bat"), "base form\r\n");
    openOutput("C:\\Tavelorn\\TXT.DAT");
    writeLine("\"NEW\"");
    fatalStop(DosError::DiskFull);
  });
  EXPECT_EQ(readBytes(onC("Tavelorn/TV.Bat")), "base form\r\n");
  EXPECT_EQ(readBytes(onC("Tavelorn/TXT.DAT")), "\"OLD\"\r\n");
  EXPECT_EQ(testing::listFolder(onC("Tavelorn")), "TV.Bat\nTXT.DAT\n");
}

TEST_F(FatalStopTest, StopProgramPrintsNothingOfItsOwnAndEndsWithTheStatusGiven) {
  writeBytes(onC("Tavelorn/TXT.DAT"), "\"A\"\r\n");
  for (int status : {130, 1}) {
    const std::string printed = outputOf(
        [status] {
          openInput("C:\\Tavelorn\\TXT.DAT");
          stopProgram(status);
        },
        status);
    EXPECT_EQ(printed, "");
  }
}

}  // namespace
}  // namespace tv

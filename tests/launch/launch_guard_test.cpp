#include "launch/launch_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_folder.h"

namespace tv::launch {
namespace {

namespace fs = std::filesystem;

class LaunchGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = tv::testing::makeTempFolder("tv-guard");
    batch_ = folder_ / "TV.Bat";
    write(batch_, "@echo off\r\nstale launch lines\r\n");
  }
  void TearDown() override {
    disarmLaunchGuard();
    fs::remove_all(folder_);
  }

  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Only the batch itself: no temporary file may be left beside it.
  std::size_t filesInFolder() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  fs::path folder_, batch_;
};

const std::string kBase = "@echo off\r\nbase form\r\n";

TEST_F(LaunchGuardTest, FiringWritesTheGuardedBytesOnce) {
  armLaunchGuard(batch_, kBase);
  fireLaunchGuard();
  EXPECT_EQ(read(batch_), kBase);
  EXPECT_EQ(filesInFolder(), 1u);

  // Firing disarms: a later fire leaves a newer batch alone.
  write(batch_, "rewritten by a good run\r\n");
  fireLaunchGuard();
  EXPECT_EQ(read(batch_), "rewritten by a good run\r\n");
}

TEST_F(LaunchGuardTest, DisarmedGuardWritesNothing) {
  armLaunchGuard(batch_, kBase);
  disarmLaunchGuard();
  fireLaunchGuard();
  EXPECT_EQ(read(batch_), "@echo off\r\nstale launch lines\r\n");
}

TEST_F(LaunchGuardTest, KeepsTheBatchModeAndCreatesAMissingBatch) {
  ::chmod(batch_.c_str(), 0640);
  armLaunchGuard(batch_, kBase);
  fireLaunchGuard();
  struct stat st {};
  ASSERT_EQ(::stat(batch_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  fs::remove(batch_);
  armLaunchGuard(batch_, kBase);
  fireLaunchGuard();
  EXPECT_EQ(read(batch_), kBase);
}

TEST_F(LaunchGuardTest, ATightUmaskDoesNotNarrowTheBatchMode) {
  ::chmod(batch_.c_str(), 0664);
  const mode_t savedMask = ::umask(077);
  armLaunchGuard(batch_, kBase);
  fireLaunchGuard();
  ::umask(savedMask);
  struct stat st {};
  ASSERT_EQ(::stat(batch_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u) << "the group must still be able to read and write it";
}

TEST_F(LaunchGuardTest, AFolderThatIsGoneLeavesNothingBehind) {
  const fs::path gone = folder_ / "gone" / "TV.Bat";
  armLaunchGuard(gone, kBase);
  fireLaunchGuard();
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_EQ(filesInFolder(), 1u);
}

void fireAndLeave(int) {
  fireLaunchGuard();
  ::_exit(7);
}

TEST_F(LaunchGuardTest, FiresFromASignalHandler) {
  EXPECT_EXIT(
      {
        armLaunchGuard(batch_, kBase);
        ::signal(SIGTERM, fireAndLeave);
        ::raise(SIGTERM);
        ::_exit(1);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(read(batch_), kBase);
  EXPECT_EQ(filesInFolder(), 1u);
}

}  // namespace
}  // namespace tv::launch

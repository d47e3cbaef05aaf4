#include "os/posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "os/child_start.h"
#include "support/temp_folder.h"

namespace tv::os {
namespace {

TEST(WriteAll, AFullPipeTakesEveryByteAsTheReaderDrains) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string bytes(1 << 20, 'x');  // far more than a pipe holds
  const pid_t reader = ::fork();
  if (reader == 0) {
    ::close(fds[1]);
    std::size_t total = 0;
    char block[4096];
    for (ssize_t got; (got = ::read(fds[0], block, sizeof block)) > 0;) {
      total += static_cast<std::size_t>(got);
    }
    ::_exit(total == (1u << 20) ? 0 : 1);
  }
  ::close(fds[0]);
  EXPECT_TRUE(writeAll(fds[1], bytes));
  ::close(fds[1]);
  const int status = waitForChild(reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DecodeUtf8, OneWholeSequenceOnly) {
  EXPECT_EQ(decodeUtf8("A"), U'A');
  EXPECT_EQ(decodeUtf8("\xC3\xA9"), U'\u00E9');
  EXPECT_EQ(decodeUtf8("\xE2\x94\x80"), U'\u2500');
  EXPECT_EQ(decodeUtf8("\xF0\x9F\x98\x80"), U'\U0001F600');
  EXPECT_EQ(decodeUtf8(""), std::nullopt);
  EXPECT_EQ(decodeUtf8("AB"), std::nullopt);
  EXPECT_EQ(decodeUtf8("\xC3"), std::nullopt);
  EXPECT_EQ(decodeUtf8("\xC3\xA9X"), std::nullopt);
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileDescriptor, OwnershipMovesAndIsClosedOnceByItsLastHolder) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  {
    FileDescriptor first(fds[0]);
    FileDescriptor moved(std::move(first));
    EXPECT_EQ(moved.get(), fds[0]);
    EXPECT_EQ(first.get(), -1);  // NOLINT(bugprone-use-after-move): moved from holds none
    FileDescriptor taking(fds[1]);
    taking = std::move(moved);  // the write end it held is closed now
    EXPECT_FALSE(isOpen(fds[1]));
    EXPECT_EQ(taking.get(), fds[0]);
    EXPECT_TRUE(isOpen(fds[0]));
  }
  EXPECT_FALSE(isOpen(fds[0]));
}

TEST(FileDescriptor, AReleasedDescriptorStaysOpenForTheCaller) {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    FileDescriptor held(fd);
    EXPECT_EQ(held.release(), fd);
    EXPECT_EQ(held.get(), -1);
  }
  EXPECT_TRUE(isOpen(fd));
  ::close(fd);
}

// A file to point a descriptor at, and a pipe whose write end is the descriptor.
class SavedDescriptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  }
  void TearDown() override {
    for (const int fd : {file, fds[0], fds[1]})
      if (fd >= 0) ::close(fd);
  }
  // What the pipe holds once its write end is closed.
  std::string piped() {
    ::close(std::exchange(fds[1], -1));
    std::string got(16, '\0');
    const ssize_t length = ::read(fds[0], got.data(), got.size());
    got.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return got;
  }

  const testing::TempFolder folder{"tv-posix"};
  const std::filesystem::path path = folder.path() / "out";
  int file = -1;
  int fds[2] = {-1, -1};
};

TEST_F(SavedDescriptorTest, PointsTheDescriptorElsewhereAndGivesItBack) {
  {
    const SavedDescriptor saved(fds[1], file);
    EXPECT_EQ(saved.error(), 0);
    EXPECT_TRUE(writeAll(fds[1], "redirected"));
  }
  EXPECT_TRUE(writeAll(fds[1], "back"));
  EXPECT_EQ(piped(), "back");
  EXPECT_EQ(readWholeFile(path), "redirected");
}

// With no room for the copy that gives it back, a redirection would last for good: it is not
// made.
TEST_F(SavedDescriptorTest, WithoutACopyToGiveBackTheDescriptorIsLeftAsItWas) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    // No descriptor of 3 or more can be made: the copy fails, standard output itself stays open.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 3;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
    int error = 0;
    {
      const SavedDescriptor saved(STDOUT_FILENO, file);
      error = saved.error();
    }
    const bool written = writeAll(STDOUT_FILENO, "kept");
    ::_exit(error != 0 && written ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(piped(), "kept");
  EXPECT_EQ(readWholeFile(path), "");
}

TEST(SavedDescriptor, AFailureToPointItElsewhereIsReported) {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  constexpr int kNeverOpen = std::numeric_limits<int>::max();
  EXPECT_EQ(SavedDescriptor(fd, kNeverOpen).error(), EBADF);
  EXPECT_TRUE(isOpen(fd));
  ::close(fd);
}

TEST(RenameWithoutReplacing, RenamesOntoAFreeNameOnlyAndLeavesATakenOneAlone) {
  const testing::TempFolder folder("tv-posix");
  const std::filesystem::path from = folder.path() / "from";
  const std::filesystem::path taken = folder.path() / "taken";
  std::ofstream(from) << "moved";
  std::ofstream(taken) << "kept";
  errno = 0;
  EXPECT_FALSE(renameWithoutReplacing(from, taken));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readWholeFile(from), "moved");
  EXPECT_EQ(readWholeFile(taken), "kept");
  const std::filesystem::path fresh = folder.path() / "fresh";
  EXPECT_TRUE(renameWithoutReplacing(from, fresh));
  EXPECT_FALSE(std::filesystem::exists(from));
  EXPECT_EQ(readWholeFile(fresh), "moved");
}

}  // namespace
}  // namespace tv::os

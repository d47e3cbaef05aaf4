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

#include "support/temp_folder.h"

namespace tv::os {
namespace {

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

// With no room for the copy that gives it back, a redirection would last for good: it is not made.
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

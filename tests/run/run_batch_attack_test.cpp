#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/drives.h"
#include "launch/batch_form.h"
#include "run/run_folder.h"
#include "shell/line_reader.h"
#include "support/host_files.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

// A user id no account has here: a process of the test that takes it is another user.
constexpr uid_t kOtherUser = 61437;
constexpr std::string_view kPlanted = "ECHO PLANTED";

// Another user's work, looping until it is killed: it swaps `target` (a folder of the test's
// user in a folder anyone may write to) with a folder of its own, and in that folder replaces
// every run's folder that lands there by one whose TV.Bat holds a line of its own.
// It writes a byte to `ready` once it is the other user with its decoys planted.
[[noreturn]] void attack(const std::vector<fs::path>& targets, int ready) {
  if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
      ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
    ::_exit(3);
  }
  std::vector<int> decoys;
  for (const fs::path& target : targets) {
    const fs::path decoy = target.parent_path() / "decoy";
    ::mkdir(decoy.c_str(), 0777);
    decoys.push_back(::open(decoy.c_str(), O_RDONLY | O_DIRECTORY));
  }
  const std::string planted = std::string(kPlanted) + "\r\n";
  const auto plant = [&](int decoy, const char* name) {
    ::mkdirat(decoy, name, 0777);
    const int folder = ::openat(decoy, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (folder < 0) return;
    const int file = ::openat(folder, "TV.Bat", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file >= 0) {
      (void)!::write(file, planted.data(), planted.size());
      ::close(file);
    }
    ::close(folder);
  };
  for (const int decoy : decoys) plant(decoy, "run-1-planted");
  if (::write(ready, "!", 1) != 1) ::_exit(4);
  ::close(ready);
  for (unsigned round = 0;; ++round) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const fs::path decoy = targets[i].parent_path() / "decoy";
      ::renameat2(AT_FDCWD, targets[i].c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
      // A run's folder made in the decoy is the decoy's owner's to move aside and stand in for.
      const int listed = ::dup(decoys[i]);
      DIR* folder = ::fdopendir(listed);
      if (folder == nullptr) continue;
      ::rewinddir(folder);
      while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (!name.starts_with("run-") ||
            ::fstatat(decoys[i], name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            st.st_uid == kOtherUser) {
          continue;
        }
        const std::string aside = "aside-" + std::to_string(round) + "-" + name;
        if (::renameat(decoys[i], name.c_str(), decoys[i], aside.c_str()) == 0) {
          plant(decoys[i], name.c_str());
        }
      }
      ::closedir(folder);
    }
  }
}

// The folder holding the run's folder, reached as the run reaches it: it is this user's alone.
bool heldByThisUserAlone(int runFolderFd) {
  struct stat st {};
  const int parent = ::openat(runFolderFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return false;
  const bool alone = ::fstat(parent, &st) == 0 && st.st_uid == ::geteuid() &&
                     (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  ::close(parent);
  struct stat own {};
  return alone && ::fstat(runFolderFd, &own) == 0 && own.st_uid == ::geteuid();
}

TEST(RunBatchAttack, AnotherUserSwappingFoldersNeverGetsALineIntoTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another user's id needs root";
  testing::TempFolder temp("tv-run-attack");
  const fs::path root = temp.path();
  // The other user must reach the folders the attack is on.
  ::chmod(root.c_str(), 0711);
  const fs::path runtime = root / "runtime";
  const fs::path prefix = root / "prefix";
  // The runtime folder is this user's but anyone may write to it, as is the prefix (which only
  // the descriptors keep safe); both hold the folder of runs of an earlier start.
  for (const fs::path& folder : {runtime, prefix}) {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
  }
  fs::create_directory(runtime / "tavelorn");
  fs::create_directory(prefix / "runs");
  ::chmod((runtime / "tavelorn").c_str(), 0700);
  ::chmod((prefix / "runs").c_str(), 0700);
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = saved != nullptr ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t attacker = ::fork();
  if (attacker == 0) {
    ::close(ready[0]);
    attack({runtime / "tavelorn", prefix / "runs"}, ready[1]);
  }
  ASSERT_GT(attacker, 0);
  ::close(ready[1]);
  char started = 0;
  ssize_t got = 0;
  do {
    got = ::read(ready[0], &started, 1);
  } while (got < 0 && errno == EINTR);
  ::close(ready[0]);
  if (got != 1) {
    int status = 0;
    ::waitpid(attacker, &status, 0);
    FAIL() << "the other user could not start: " << status;
  }

  const std::vector<std::string> base = [] {
    std::vector<std::string> lines;
    for (std::string_view line : launch::kHeadLines) lines.emplace_back(line);
    for (std::string_view line : launch::kTailLines) lines.emplace_back(line);
    return lines;
  }();
  // A start that finds the decoy in place is refused; one starved of the processor can find it
  // there every time, so starts go on until enough were made, within a bound that only an
  // attack that never lets go reaches.
  constexpr int kWanted = 100;
  constexpr int kMostAttempts = 200000;
  int made = 0;
  int refused = 0;
  int foreign = 0;
  int plantedRead = 0;
  std::string lastError;
  for (int attempt = 0; made < kWanted && attempt < kMostAttempts; ++attempt) {
    host::Result<std::unique_ptr<RunBatch>> madeBatch = RunBatch::make(prefix);
    if (!madeBatch) {
      ++refused;
      lastError = madeBatch.failure().message;
      sched_yield();
      continue;
    }
    const int run = made;
    std::unique_ptr<RunBatch> batch = std::move(madeBatch).value();
    ++made;
    const std::string named = std::getenv(std::string(host::kRunBatchVariable).c_str());
    const int folder =
        ::open(fs::path(named).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || !heldByThisUserAlone(folder)) ++foreign;
    if (folder >= 0) ::close(folder);
    // The interpreter reads the batch again at every line; the other user runs in between.
    shell::BatchFileReader reader(named);
    std::vector<std::string> lines;
    while (const std::optional<shell::BatchLine> line = reader.read()) {
      lines.push_back(line->text);
      if (line->text == kPlanted) ++plantedRead;
      sched_yield();
    }
    EXPECT_EQ(lines, base) << "run " << run;
  }
  ::kill(attacker, SIGKILL);
  int status = 0;
  ::waitpid(attacker, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the other user could not start: " << status;
  if (saved != nullptr) {
    ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  ::unsetenv(std::string(host::kRunBatchVariable).c_str());

  EXPECT_EQ(made, kWanted) << refused << " refused; the last said: " << lastError;
  EXPECT_EQ(foreign, 0) << "runs that used a folder not this user's own";
  EXPECT_EQ(plantedRead, 0) << "runs that read the other user's line";
  // The runtime folder that others may write to was not used at all.
  std::error_code ec;
  for (const fs::path& folder : {runtime / "tavelorn", runtime / "decoy"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("run-") &&
                   entry.path().filename() != "run-1-planted")
          << entry.path();
    }
  }
  std::printf(
      "%d runs made their batch under the attack and %d were refused, %d in a foreign folder, "
      "%d read a planted line\n",
      made, refused, foreign, plantedRead);
}

}  // namespace
}  // namespace tv::app

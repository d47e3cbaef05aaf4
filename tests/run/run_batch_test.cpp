#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "host/drives.h"
#include "launch/batch_form.h"
#include "run/run_folder.h"
#include "support/host_files.h"
#include "support/temp_folder.h"

namespace {

// Folders under which flock fails as it does on a file system that will not lock a folder
// opened for reading (NFS): the test stands in for the C library's flock.
std::vector<std::string> gUnlockable;

}  // namespace

// The C library names both a struct and this function flock.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
extern "C" int flock(int fd, int operation) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  if (length > 0) {
    const std::string path(target, static_cast<std::size_t>(length));
    for (const std::string& folder : gUnlockable) {
      if (path.starts_with(folder + "/")) {
        errno = ENOLCK;
        return -1;
      }
    }
  }
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}
#pragma GCC diagnostic pop

namespace tv::app {
namespace {

namespace fs = std::filesystem;

using testing::readText;
using testing::writeText;

std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class RunBatchPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(prefix_);
    saved_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    hadRuntime_ = std::getenv("XDG_RUNTIME_DIR") != nullptr;
  }
  void TearDown() override {
    gUnlockable.clear();
    for (const fs::path& mounted : mounts_) ::umount2(mounted.c_str(), MNT_DETACH);
    if (hadRuntime_) {
      ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    ::unsetenv(std::string(host::kRunBatchVariable).c_str());
  }
  // A folder of this user's that is its own tmpfs, `options` as mount(8) takes them.
  bool mountTmpfs(const fs::path& folder, unsigned long flags, const std::string& options) {
    fs::create_directories(folder);
    if (::geteuid() != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) != 0) {
      return false;
    }
    mounts_.push_back(folder);
    return true;
  }
  // The run's batch is made in the prefix, in its base form, named to the run, and goes with
  // the run; the runtime folder keeps no run's folder.
  void expectTheRunUsesThePrefix(const fs::path& runtime) {
    host::Result<std::unique_ptr<RunBatch>> made = RunBatch::make(prefix_);
    ASSERT_TRUE(made) << made.failure().message;
    std::unique_ptr<RunBatch> batch = std::move(made).value();
    EXPECT_EQ(batch->file().parent_path().parent_path(), prefix_ / "runs");
    EXPECT_EQ(readText(batch->file()), launch::baseForm());
    const char* named = std::getenv(std::string(host::kRunBatchVariable).c_str());
    ASSERT_NE(named, nullptr);
    // Named through the run folder's descriptor, which leads to the same file.
    EXPECT_TRUE(fs::path(named).string().starts_with("/proc/self/fd/")) << named;
    EXPECT_TRUE(fs::equivalent(fs::path(named), batch->file())) << named;
    EXPECT_EQ(entriesOf(runtime / "tavelorn"), std::vector<std::string>{});
    batch.reset();
    EXPECT_EQ(entriesOf(prefix_ / "runs"), std::vector<std::string>{});
  }

  tv::testing::TempFolder temp_{"tv-run-batch"};
  fs::path root_ = temp_.path();
  fs::path prefix_ = root_ / "prefix";
  fs::path runtime_ = root_ / "runtime";
  std::vector<fs::path> mounts_;
  std::string saved_;
  bool hadRuntime_ = false;
};

struct Unusable {
  const char* what;
  // Makes the runtime folder unusable; false when this machine cannot (the reason in `why`).
  std::function<bool(RunBatchPlace&, const fs::path&, std::string& why)> make;
};

class UnusableRuntime : public RunBatchPlace, public ::testing::WithParamInterface<Unusable> {
 public:
  bool mount(const fs::path& folder, unsigned long flags, const std::string& options) {
    return mountTmpfs(folder, flags, options);
  }
};

const Unusable kUnusable[] = {
    {"unset",
     [](RunBatchPlace&, const fs::path&, std::string&) {
       ::unsetenv("XDG_RUNTIME_DIR");
       return true;
     }},
    {"not_a_folder",
     [](RunBatchPlace&, const fs::path& runtime, std::string&) {
       writeText(runtime, "a file\n");
       return true;
     }},
    // Anyone could swap its entries: a folder of this user's that others may write to is not
    // used, sticky or not.
    {"writable_by_all",
     [](RunBatchPlace&, const fs::path& runtime, std::string&) {
       fs::create_directories(runtime);
       ::chmod(runtime.c_str(), 0777);
       return true;
     }},
    {"sticky_and_writable_by_all",
     [](RunBatchPlace&, const fs::path& runtime, std::string&) {
       fs::create_directories(runtime);
       ::chmod(runtime.c_str(), 01777);
       return true;
     }},
    {"writable_by_the_group",
     [](RunBatchPlace&, const fs::path& runtime, std::string&) {
       fs::create_directories(runtime);
       ::chmod(runtime.c_str(), 0770);
       return true;
     }},
    {"read_only",
     [](RunBatchPlace& test, const fs::path& runtime, std::string& why) {
       if (::geteuid() != 0) {
         fs::create_directories(runtime);
         ::chmod(runtime.c_str(), 0500);
         return true;
       }
       // Permissions do not stop root: a read-only file system does.
       why = "cannot mount a read-only tmpfs";
       return static_cast<UnusableRuntime&>(test).mount(runtime, MS_RDONLY, "mode=0700");
     }},
    {"full",
     [](RunBatchPlace& test, const fs::path& runtime, std::string& why) {
       why = "a full file system needs a tmpfs of its own, which only root can mount here";
       if (!static_cast<UnusableRuntime&>(test).mount(runtime, 0, "size=4k,mode=0700")) {
         return false;
       }
       // Fill it; folders on a tmpfs take no room, so tavelorn/ and the run's folder are still
       // made and the copy's write is what fails.
       const int fd = ::open((runtime / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
       const std::string block(512, 'x');
       while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
       }
       if (fd >= 0) ::close(fd);
       return true;
     }},
};

TEST_P(UnusableRuntime, TheRunsBatchIsMadeInThePrefixAndTheRunWorks) {
  ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  std::string why;
  if (!GetParam().make(*this, runtime_, why)) GTEST_SKIP() << why;
  expectTheRunUsesThePrefix(runtime_);
}

INSTANTIATE_TEST_SUITE_P(RunBatch, UnusableRuntime, ::testing::ValuesIn(kUnusable),
                         [](const ::testing::TestParamInfo<Unusable>& unusable) {
                           return std::string(unusable.param.what);
                         });

TEST_F(RunBatchPlace, ARuntimeFolderThatWillNotLockLeavesNoFolderAndThePrefixIsUsed) {
  fs::create_directories(runtime_);
  ::chmod(runtime_.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  gUnlockable = {(runtime_ / "tavelorn").string()};
  for (int start = 0; start < 3; ++start) expectTheRunUsesThePrefix(runtime_);
}

TEST_F(RunBatchPlace, WhereNothingLocksTheStartFailsAndLeavesNothing) {
  fs::create_directories(runtime_);
  ::chmod(runtime_.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  gUnlockable = {(runtime_ / "tavelorn").string(), (prefix_ / "runs").string()};
  const host::Result<std::unique_ptr<RunBatch>> made = RunBatch::make(prefix_);
  ASSERT_FALSE(made);
  const std::string& error = made.failure().message;
  EXPECT_NE(error.find((prefix_ / "runs").string()), std::string::npos) << error;
  EXPECT_EQ(made.failure().err, ENOLCK) << error;
  EXPECT_NE(error.find(std::strerror(ENOLCK)), std::string::npos) << error;
  EXPECT_EQ(entriesOf(runtime_ / "tavelorn"), std::vector<std::string>{});
  EXPECT_EQ(entriesOf(prefix_ / "runs"), std::vector<std::string>{});
}

TEST_F(RunBatchPlace, ASweepKeepsAFolderItCannotLock) {
  const fs::path runs = prefix_ / "runs";
  fs::create_directories(runs / "run-1-unproven");
  writeText(runs / "run-1-unproven" / "TV.Bat", launch::baseForm());
  gUnlockable = {runs.string()};
  removeEndedRuns(runs);
  EXPECT_TRUE(fs::exists(runs / "run-1-unproven" / "TV.Bat"));
  gUnlockable.clear();
  removeEndedRuns(runs);
  EXPECT_FALSE(fs::exists(runs / "run-1-unproven"));
}

TEST_F(RunBatchPlace, ALeftoverIsRemovedWholeWithoutFollowingALink) {
  const fs::path runs = prefix_ / "runs";
  const fs::path leftover = runs / "run-1-gone";
  fs::create_directories(leftover / "deeper" / "deepest");
  writeText(leftover / "TV.Bat", launch::baseForm());
  writeText(leftover / "deeper" / "deepest" / "note", "x");
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  writeText(outside / "kept", "kept\n");
  fs::create_directory_symlink(outside, leftover / "deeper" / "to-outside");
  fs::create_symlink(outside / "kept", leftover / "to-kept");
  removeEndedRuns(runs);
  EXPECT_FALSE(fs::exists(fs::symlink_status(leftover)));
  EXPECT_EQ(readText(outside / "kept"), "kept\n");
}

TEST_F(RunBatchPlace, ALeftoverThatWillNotGoIsSaidOnceAndPutAside) {
  const fs::path runs = prefix_ / "runs";
  const fs::path leftover = runs / "run-1-stuck";
  // A file system mounted in it cannot be removed by tv.
  if (!mountTmpfs(leftover / "mounted", 0, "mode=0700")) GTEST_SKIP() << "mounting needs root";
  writeText(leftover / "mounted" / "file", "x");
  ::testing::internal::CaptureStderr();
  removeEndedRuns(runs);
  const std::string first = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(first.find("tv: cannot remove " + leftover.string() + ", left by a run that has ended"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("left as " + (runs / "left-run-1-stuck").string()), std::string::npos)
      << first;
  ::testing::internal::CaptureStderr();
  removeEndedRuns(runs);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "said again";
  EXPECT_EQ(entriesOf(runs), std::vector<std::string>{"left-run-1-stuck"});
  EXPECT_TRUE(fs::is_directory(runs / "left-run-1-stuck" / "mounted"));
  mounts_.push_back(runs / "left-run-1-stuck" / "mounted");
}

}  // namespace
}  // namespace tv::app

#include "run/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "host/home.h"
#include "launch/batch_form.h"
#include "os/end_actions.h"
#include "os/posix.h"
#include "os/retry.h"
#include "os/temporary_file.h"

namespace tv::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRunLetters = "abcdefghijklmnopqrstuvwxyz0123456789";

constexpr std::string_view kRunPrefix = "run-";

// The folder `name` in `parentFd`, made when missing, opened without following a link: a folder
// of this user's alone (put back to 0700 when it is not), else -1.
int openPrivateFolder(int parentFd, const char* name) {
  const auto open = [&] {
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  };
  // Nearly always there from an earlier run: opened first, made only when missing.
  int fd = open();
  if (fd < 0) {
    if (errno != ENOENT) return -1;
    if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST) return -1;
    if ((fd = open()) < 0) return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() ||
      ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A folder that others may write to could have its entries swapped under any name: the XDG
// Base Directory specification asks for 0700, and a folder with a write bit for group or others
// is not used.
bool heldByUserAlone(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder the runs' folders may go in, open, and its name for messages.
struct RunsFolder {
  int fd = -1;
  fs::path path;
};

// `name` in `parent`, held to the rule of heldByUserAlone, or fd -1.
RunsFolder openRunsFolder(const fs::path& parent, const char* name) {
  RunsFolder runs{-1, parent / name};
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return runs;
  runs.fd = openPrivateFolder(parentFd, name);
  ::close(parentFd);
  return runs;
}

RunsFolder openRuntimeFolder() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value == nullptr || value[0] != '/') return {};
  const int fd = ::open(value, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  RunsFolder runs{-1, fs::path(value) / "tavelorn"};
  if (heldByUserAlone(fd)) runs.fd = openPrivateFolder(fd, "tavelorn");
  ::close(fd);
  return runs;
}

bool sameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `runsFd` still is the folder open as `fd`.
bool stillNamed(int runsFd, const std::string& name, int fd) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 &&
         ::fstatat(runsFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         sameEntry(open, named);
}

// Each name the folder open as `fd` lists, "." and ".." too, read straight from the descriptor
// (no stream, no allocation): async-signal-safe where `visit` is. The names a block gave are
// visited before the next block is read.
template <typename Visit>
void forEachName(int fd, Visit visit) {
  alignas(dirent64) char entries[4096];
  ssize_t got;
  while ((got = ::getdents64(fd, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      visit(entry->d_name);
      at += entry->d_reclen;
    }
  }
}

constexpr int kDeepestRemoval = 16;

// Removes all that the folder open as `fd` holds, folders too, never following a link: 0, or
// the errno of something that would not go. Async-signal-safe.
int emptyFolder(int fd, int depth) noexcept {
  int failure = 0;
  // Removals while the folder is read may hide names from that reading: read again from the
  // start until a reading removes nothing.
  for (bool removed = true; removed && failure == 0;) {
    removed = false;
    ::lseek(fd, 0, SEEK_SET);
    forEachName(fd, [&](const char* entry) {
      const bool dots =
          entry[0] == '.' && (entry[1] == '\0' || (entry[1] == '.' && entry[2] == '\0'));
      if (dots || failure != 0) return;
      if (::unlinkat(fd, entry, 0) == 0) {
        removed = true;
        return;
      }
      if (errno != EISDIR) {
        failure = errno;
        return;
      }
      if (depth >= kDeepestRemoval) {
        failure = ELOOP;
        return;
      }
      const int inner = ::openat(fd, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner < 0) {
        failure = errno;
        return;
      }
      failure = emptyFolder(inner, depth + 1);
      ::close(inner);
      if (failure == 0 && ::unlinkat(fd, entry, AT_REMOVEDIR) != 0) failure = errno;
      removed = failure == 0;
    });
  }
  return failure;
}

// Removes the folder `name` in `runsFd` whole: 0, or the errno of what would not go.
// Async-signal-safe.
int removeRunFolder(int runsFd, const char* name) noexcept {
  const int fd = ::openat(runsFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  int failure = emptyFolder(fd, 0);
  ::close(fd);
  if (failure == 0 && ::unlinkat(runsFd, name, AT_REMOVEDIR) != 0) failure = errno;
  return failure;
}

// The name a leftover that would not go is put aside under, where no start looks again.
constexpr std::string_view kLeftPrefix = "left-";

void removeEndedRunsIn(int runsFd, const fs::path& runs) {
  // Read straight from the folder's descriptor, just opened and read by nothing else: a stream
  // of its own would cost a descriptor and four calls more on every start.
  std::vector<std::string> names;
  forEachName(runsFd, [&names](const char* entry) {
    if (std::string_view(entry).starts_with(kRunPrefix)) names.emplace_back(entry);
  });
  for (const std::string& name : names) {
    const int fd = ::openat(runsFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A live run holds its lock from before its folder has a copy until it has removed it.
    const bool ended = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(runsFd, name, fd);
    const int failure = ended ? removeRunFolder(runsFd, name.c_str()) : 0;
    ::close(fd);
    if (failure != 0) {
      // Said once: put aside, it is not tried again at the next start.
      const std::string aside = std::string(kLeftPrefix) + name;
      const bool moved = ::renameat(runsFd, name.c_str(), runsFd, aside.c_str()) == 0;
      std::fprintf(stderr, "tv: cannot remove %s, left by a run that has ended: %s%s%s\n",
                   (runs / name).c_str(), std::strerror(failure), moved ? "; it is left as " : "",
                   moved ? (runs / aside).c_str() : "");
    }
  }
}

}  // namespace

void removeEndedRuns(const fs::path& runsFolder) {
  const int fd = ::open(runsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  removeEndedRunsIn(fd, runsFolder);
  ::close(fd);
}

namespace {

// The prefix's own launch batch, through the process's drives when they are the prefix's.
host::HostPath sharedBatchOf(const fs::path& prefix) {
  const host::Drives& drives = host::processDrives();
  std::error_code ec;
  const std::string named = host::absoluteNormalPath(prefix.native(), ec);
  if (!ec && named == drives.prefix().native()) return drives.toSharedHost(host::kLaunchBatchPath);
  return host::Drives(prefix).toSharedHost(host::kLaunchBatchPath);
}

// The run's folder with its copy in `runs`, locked, as RunBatch wants it; a failure, with nothing
// of it left behind, when that cannot be had there.
struct MadeRun {
  int runsFd = -1;
  int lockFd = -1;
  std::string name;
};

// Takes `runsFd` over, closed with the run or when nothing is made.
host::Result<MadeRun> makeRunIn(int runsFd, const fs::path& runs) {
  removeEndedRunsIn(runsFd, runs);
  const auto fail = [&](const std::string& what, int number) {
    host::Failure failure = host::failureOf(what, number);
    ::close(runsFd);
    return failure;
  };
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = std::string(kRunPrefix) + std::to_string(::getpid()) + "-" +
                             os::randomLetters(kRunLetters, 8);
    if (::mkdirat(runsFd, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return fail("cannot make a folder for the run's launch batch in " + runs.string(), errno);
    }
    const int lockFd =
        ::openat(runsFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lockFd < 0) {
      const int number = errno;
      ::unlinkat(runsFd, name.c_str(), AT_REMOVEDIR);
      return fail((runs / name).string(), number);
    }
    if (os::retryOnInterrupt([&] { return ::flock(lockFd, LOCK_EX); }) != 0) {
      // No other start can take this folder for a leftover without its lock, so it stays
      // unless removed here.
      const int number = errno;
      if (stillNamed(runsFd, name, lockFd)) removeRunFolder(runsFd, name.c_str());
      ::close(lockFd);
      return fail("cannot lock " + (runs / name).string(), number);
    }
    // Another start may have taken the new folder for a leftover before the lock was held.
    if (!stillNamed(runsFd, name, lockFd)) {
      ::close(lockFd);
      continue;
    }
    const int copy = ::openat(lockFd, std::string(host::kLaunchBatchName).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    int number = copy < 0 ? errno : 0;
    if (copy >= 0) {
      if (!os::writeAll(copy, launch::baseForm())) number = errno != 0 ? errno : EIO;
      if (::close(copy) != 0 && number == 0) number = errno;
    }
    if (number != 0) {
      removeRunFolder(runsFd, name.c_str());
      ::close(lockFd);
      return fail((runs / name / host::kLaunchBatchName).string(), number);
    }
    return MadeRun{runsFd, lockFd, name};
  }
  return fail("cannot make a folder for the run's launch batch in " + runs.string(), errno);
}

}  // namespace

host::Result<std::unique_ptr<RunBatch>> RunBatch::make(const fs::path& prefix) {
  // An outer run's copy is not this one's; the process's drives, made once it is named, give
  // both this run's copy and the prefix's own file.
  ::unsetenv(std::string(host::kRunBatchVariable).c_str());
  // A runtime folder that is full, or that will not lock, leaves the prefix's, which is made
  // only then. What stood in the way of the last place that could be tried is said.
  host::Failure failure;
  for (int place = 0; place < 2; ++place) {
    const RunsFolder runs = place == 0 ? openRuntimeFolder() : openRunsFolder(prefix, "runs");
    if (runs.fd < 0) {
      if (!runs.path.empty()) {
        failure = host::Failure{"cannot make a folder for the run's launch batch in " +
                                runs.path.string()};
      }
      continue;
    }
    host::Result<MadeRun> made = makeRunIn(runs.fd, runs.path);
    if (!made) {
      failure = made.failure();
      continue;
    }
    fs::path file = runs.path / made->name / host::kLaunchBatchName;
    ::setenv(std::string(host::kRunBatchVariable).c_str(),
             host::runBatchThrough(made->lockFd, host::kLaunchBatchName).c_str(), 1);
    return std::unique_ptr<RunBatch>(
        new RunBatch(made->runsFd, made->lockFd, std::move(made->name), std::move(file), prefix));
  }
  return failure;
}

RunBatch::RunBatch(int runsFd, int lockFd, std::string folderName, fs::path file, fs::path prefix)
    : runsFd_(runsFd),
      lockFd_(lockFd),
      folderName_(std::move(folderName)),
      file_(std::move(file)),
      prefix_(std::move(prefix)) {
  // tv's death on a signal while the chooser is inside it; a fork's is not the run's end.
  endAction_ = os::addEndAction(
      os::EndStep::Folders, os::EndOf::Process,
      [](const void* run) noexcept { static_cast<const RunBatch*>(run)->removeNow(); }, this);
}

const host::HostPath& RunBatch::sharedBatch() const {
  if (!shared_) shared_ = sharedBatchOf(prefix_);
  return *shared_;
}

RunBatch::~RunBatch() {
  os::removeEndAction(endAction_);
  removeNow();
  ::close(lockFd_);
  ::close(runsFd_);
}

void RunBatch::removeNow() const noexcept { removeRunFolder(runsFd_, folderName_.c_str()); }

}  // namespace tv::app

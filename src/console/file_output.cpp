#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "console/fatal_stop.h"
#include "console/file_channel.h"
#include "console/files.h"
#include "launch/batch_file.h"
#include "launch/list_fields.h"
#include "os/file_copy.h"
#include "os/posix.h"
#include "os/retry.h"

// The channel's output side: the comparing writer, which writes nothing while the new file
// matches the one it replaces.
namespace tv {

namespace channel_parts {

void syncFolder(const std::string& folder) noexcept {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void syncDeferredFolder() noexcept {
  std::string& folder = saves().folderToSync;
  if (folder.empty()) return;
  syncFolder(folder);
  folder.clear();
}

}  // namespace channel_parts

using namespace channel_parts;
using host::DosError;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFlushSize = 64 * 1024;

const LockedPath& lockedPath() { return saves().locked; }

bool isLockedPath(std::string_view path) {
  return !lockedPath().dos.empty() && path == lockedPath().dos;
}

void writeAll(int fd, std::string_view bytes) {
  if (!os::writeAll(fd, bytes)) fatalStop(ioError(errno));
}

mode_t newFileMode(const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The file that a save replaces: the one a link points to, so the link survives the rename.
fs::path replacedFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  fs::path real = fs::weakly_canonical(path, ec);
  return ec ? path : real;
}

std::string folderOf(const fs::path& target) {
  return target.parent_path().empty() ? std::string(".") : target.parent_path().string();
}

void createReplacement() {
  OutputFile& out = channel().out;
  out.replacement = os::createReplacement(out.target, out.mode);
  if (out.replacement.fd < 0) {
    const int err = errno;
    // No room for one more entry in the folder: DOS says "Too many files".
    fatalStop(err == ENOSPC || err == EDQUOT ? DosError::TooManyFiles : openError(err, out.target));
  }
  if (::fchmod(out.replacement.fd, out.mode) != 0) fatalStop(host::fromErrno(errno));
}

bool comparing() { return channel().out.original >= 0; }

// From here on the new file differs from the old one: it is made, with the bytes that matched.
void diverge() {
  OutputFile& out = channel().out;
  createReplacement();
  if (out.matched > 0 && !os::copyBytes(out.original, 0, out.replacement.fd, out.matched)) {
    fatalStop(ioError(errno));
  }
  ::close(out.original);
  out.original = -1;
}

// Whether the original holds `bytes` at the matched position.
bool originalContinuesWith(std::string_view bytes) {
  OutputFile& out = channel().out;
  if (out.matched + static_cast<std::int64_t>(bytes.size()) > out.originalSize) return false;
  char buffer[16 * 1024];
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t want = std::min(bytes.size() - done, sizeof buffer);
    const ssize_t got = os::retryOnInterrupt([&] {
      return ::pread(out.original, buffer, want, out.matched + static_cast<std::int64_t>(done));
    });
    if (got <= 0) return false;
    if (std::memcmp(buffer, bytes.data() + done, static_cast<std::size_t>(got)) != 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

void flushPending() {
  OutputFile& out = channel().out;
  if (out.pending.empty()) return;
  if (comparing()) {
    if (originalContinuesWith(out.pending)) {
      out.matched += static_cast<std::int64_t>(out.pending.size());
      out.pending.clear();
      return;
    }
    diverge();
  }
  writeAll(out.replacement.fd, out.pending);
  out.pending.clear();
}

// A file that needs no durability and only grows is completed in place with one write: a death
// leaves it as it was or whole, and no new file renamed over it makes the file system write it
// out there and then. False, with the file as it was, when it is not such a file or the write
// cannot be made.
bool appendedInPlace() {
  OutputFile& out = channel().out;
  const std::int64_t unmatched = out.originalSize - out.matched;
  if (unmatched < 0 || static_cast<std::int64_t>(out.pending.size()) <= unmatched) return false;
  const std::string_view pending = out.pending;
  const auto kept = static_cast<std::size_t>(unmatched);
  if (kept > 0 && !originalContinuesWith(pending.substr(0, kept))) return false;
  const launch::FileIdentity original{out.originalDevice, out.originalInode, out.originalSize};
  return launch::rewriteInPlace(out.target, static_cast<std::size_t>(out.originalSize),
                                pending.substr(kept), &original)
      .ok();
}

}  // namespace

void channel_parts::finishOutput(bool deferFolderSync, bool durable) {
  OutputFile& out = channel().out;
  if (!durable && comparing() && appendedInPlace()) {
    reset();
    if (!deferFolderSync) syncDeferredFolder();
    return;
  }
  flushPending();
  if (comparing()) {
    if (out.matched == out.originalSize) {
      // Byte for byte the file it would replace: it stays, and nothing needs to reach the disk.
      reset();
      if (!deferFolderSync) syncDeferredFolder();
      return;
    }
    diverge();
  }
  if (durable && ::fsync(out.replacement.fd) != 0 && errno != EINVAL) fatalStop(ioError(errno));
  if (!os::putInPlace(out.replacement)) fatalStop(openError(errno, out.target));
  const std::string folder = folderOf(out.target);
  ::close(out.replacement.fd);
  out.replacement.fd = -1;
  reset();
  // The new name must outlive a crash as well as the bytes do.
  if (!durable) {
    syncDeferredFolder();
  } else if (deferFolderSync) {
    std::string& deferred = saves().folderToSync;
    if (!deferred.empty() && deferred != folder) syncFolder(deferred);
    deferred = folder;
  } else {
    if (saves().folderToSync != folder) syncFolder(folder);
    syncDeferredFolder();
  }
}

void openOutput(std::string_view path) {
  requireClosed();
  const fs::path target = isLockedPath(path) ? lockedPath().replaced : replacedFile(mapPath(path));
  struct stat st {};
  int original = -1;
  const bool there = ::stat(target.c_str(), &st) == 0;
  const mode_t mode = there ? (st.st_mode & 07777) : newFileMode(target);
  if (there) {
    if (S_ISDIR(st.st_mode)) fatalStop(DosError::PathFileAccessError);
    // A file the user has made read-only stays as it is, although the rename could replace it.
    if (::access(target.c_str(), W_OK) != 0) fatalStop(openError(errno, target));
    if (S_ISREG(st.st_mode)) original = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  }
  channel().mode = Mode::Output;
  OutputFile& out = channel().out;
  out.target = target;
  out.mode = mode;
  if (original >= 0 && ::fstat(original, &st) == 0) {
    out.original = original;
    out.originalSize = st.st_size;
    out.originalDevice = st.st_dev;
    out.originalInode = st.st_ino;
  } else {
    if (original >= 0) ::close(original);
    createReplacement();
  }
}

void writeRange(const os::FileRange& kept) {
  requireMode(Mode::Output);
  os::FileRange range = kept;
  settleRange(range);
  if (range.empty()) return;
  flushPending();
  OutputFile& out = channel().out;
  if (comparing()) {
    struct stat st {};
    // The same bytes of the same file at the same place: still nothing to write.
    if (out.matched == range.begin && range.end <= out.originalSize &&
        ::fstat(range.fd, &st) == 0 && st.st_dev == out.originalDevice &&
        st.st_ino == out.originalInode) {
      out.matched = range.end;
      return;
    }
    diverge();
  }
  if (!os::copyBytes(range.fd, range.begin, out.replacement.fd, range.end - range.begin)) {
    fatalStop(ioError(errno));
  }
}

void writeLine(std::string_view text) {
  requireMode(Mode::Output);
  channel().out.pending.append(text);
  channel().out.pending.append("\r\n");
  if (channel().out.pending.size() >= kFlushSize) flushPending();
}

void writeEntry(std::string_view entry) {
  requireMode(Mode::Output);
  launch::appendEntryLine(channel().out.pending, entry);
  if (channel().out.pending.size() >= kFlushSize) flushPending();
}

void closeFileBeforeNextSave() {
  requireMode(Mode::Output);
  finishOutput(true);
}

void closeTransientFile() {
  requireMode(Mode::Output);
  finishOutput(false, false);
}

os::HeldFile holdInput() {
  requireMode(Mode::Input);
  os::HeldFile held;
  held.fd = ::fcntl(channel().in.fd(), F_DUPFD_CLOEXEC, 0);
  if (held.fd < 0) fatalStop(host::fromErrno(errno));
  held.stamp = channel().inStamp;
  return held;
}

os::FileStamp fileStamp(std::string_view path) {
  const fs::path hostPath = isLockedPath(path) ? lockedPath().host : mapPath(path);
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) {
    // Only a file that is certainly not there has no stamp; any other doubt is a failure.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    fatalStop(openError(errno, hostPath));
  }
  return os::stampOf(st);
}

void lockSaves(std::string_view path) {
  unlockSaves();
  fs::path mapped = mapPath(path);
  fs::path replaced = replacedFile(mapped);
  saves().locked = {std::string(path), std::move(mapped), std::move(replaced)};
  saves().lock = lockForSave(saves().locked.replaced, path);
}

void unlockSaves() noexcept {
  Saves& held = saves();
  held.locked.dos.clear();
  held.locked.host.clear();
  held.locked.replaced.clear();
  if (held.lock < 0) return;
  ::close(held.lock);
  held.lock = -1;
}

}  // namespace tv

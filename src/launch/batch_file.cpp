#include "launch/batch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "launch/batch_form.h"
#include "os/posix.h"
#include "os/retry.h"
#include "os/temporary_file.h"

namespace tv::launch {

namespace fs = std::filesystem;

namespace {

// Whether the file holds exactly one of two short texts.
bool holdsOneOf(const fs::path& hostPath, std::string_view a, std::string_view b) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::string bytes(std::max(a.size(), b.size()) + 1, '\0');
  std::size_t length = 0;
  while (length < bytes.size()) {
    const ssize_t got = os::retryOnInterrupt(
        [&] { return ::read(fd, bytes.data() + length, bytes.size() - length); });
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(length);
  return bytes == a || bytes == b;
}

}  // namespace

host::Status cutToHead(const fs::path& hostPath) {
  const std::string base = baseForm();
  const std::string_view head = std::string_view(base).substr(0, kResumeOffset);
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  int err = 0;
  if (fd < 0) {
    if (errno == ENOENT) return {};
    err = errno;
  } else {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      err = errno;
    } else if (!S_ISREG(st.st_mode)) {
      err = EISDIR;
    } else if (st.st_size > static_cast<off_t>(head.size()) &&
               ::ftruncate(fd, static_cast<off_t>(head.size())) != 0) {
      err = errno;
    }
    ::close(fd);
  }
  if (err == 0 || holdsOneOf(hostPath, head, base)) return {};
  return host::failureOf(hostPath.string(), err);
}

host::Status rewriteInPlace(const fs::path& hostPath, std::size_t keep, std::string_view rest,
                            const FileIdentity* expected) {
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return host::failureOf(hostPath.string(), errno);
  const auto kept = static_cast<off_t>(keep);
  std::optional<host::Failure> failure;
  const auto failWith = [&](int err) { failure = host::failureOf(hostPath.string(), err); };
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    failWith(errno);
  } else if (!S_ISREG(st.st_mode)) {
    failure = host::Failure{hostPath.string() + ": not a regular file"};
  } else if (expected != nullptr &&
             (st.st_dev != expected->device || st.st_ino != expected->inode ||
              st.st_size != expected->size)) {
    failure = host::Failure{hostPath.string() + ": another file than the one read"};
  } else if (st.st_size != kept && ::ftruncate(fd, kept) != 0) {
    failWith(errno);
  } else {
    const ssize_t wrote = ::pwrite(fd, rest.data(), rest.size(), kept);
    if (wrote != static_cast<ssize_t>(rest.size())) {
      if (wrote < 0) {
        failWith(errno);
      } else {
        failure = host::Failure{hostPath.string() + ": the write was cut short"};
      }
      // Part of it is taken back: the file is then replaced whole.
      if (wrote > 0) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, kept);
      }
    }
  }
  if (::close(fd) != 0 && !failure) failWith(errno);
  if (failure) return *std::move(failure);
  return {};
}

// The batch runs only from its base form: the head that an interrupted run cut it to, the launch
// lines of an earlier Ok, or a torn file would start something stale. The batch matters only
// until the interpreter has read it, and tv puts it in this form before every run, so it is not
// forced to the disk.
host::Status putInBaseForm(const fs::path& batch) {
  const std::string bytes = baseForm();
  const std::optional<std::string> now = os::readWholeFile(batch);
  if (now == bytes) return {};
  // The whole lines it shares with the base form are kept (after an Ok, the head), the rest cut
  // off and the base form's rest written after them. Each step leaves a start of the base form,
  // which runs nothing stale.
  if (now) {
    const std::size_t same = static_cast<std::size_t>(
        std::mismatch(bytes.begin(), bytes.end(), now->begin(), now->end()).first - bytes.begin());
    const std::size_t lineEnd = same == 0 ? std::string::npos : bytes.rfind('\n', same - 1);
    if (lineEnd != std::string::npos) {
      const std::size_t keep = lineEnd + 1;
      if (rewriteInPlace(batch, keep, std::string_view(bytes).substr(keep))) return {};
    }
  }
  // Anything else is replaced whole through a temporary file in the same folder, so that a
  // failure leaves the old file whole and a reader sees the old file or the new one.
  struct stat st {};
  const mode_t mode = ::stat(batch.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  os::Replacement replacement = os::createReplacement(batch, mode);
  if (replacement.fd < 0) return host::failureOf(batch.parent_path().string(), errno);
  if (!os::writeAll(replacement.fd, bytes) || !os::putInPlace(replacement)) {
    const int err = errno;
    os::abandonReplacement(replacement);
    return host::failureOf(batch.string(), err);
  }
  ::close(replacement.fd);
  return {};
}

}  // namespace tv::launch

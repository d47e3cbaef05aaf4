#include "batch_form.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "host/home.h"
#include "host/posix.h"
#include "host/temporary_file.h"
#include "words.h"

namespace tv::app {

namespace fs = std::filesystem;

namespace {

// Cuts the regular file `batch` in place to its first `keep` bytes and writes `rest` after them;
// false when that cannot be done.
bool cutAndAppend(const fs::path& batch, std::size_t keep, std::string_view rest) {
  const int fd = ::open(batch.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool done = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    ::ftruncate(fd, static_cast<off_t>(keep)) == 0 &&
                    ::pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(keep)) ==
                        static_cast<ssize_t>(rest.size());
  return ::close(fd) == 0 && done;
}

}  // namespace

// The batch runs only from its base form: the head that an interrupted run cut it to, the launch
// lines of an earlier Ok, or a torn file would start something stale. The batch matters only
// until the interpreter has read it, and tv puts it in this form before every run, so it is not
// forced to the disk.
std::string putInBaseForm(const fs::path& batch) {
  const std::string bytes = host::launchBatchBaseForm();
  const std::optional<std::string> now = readWholeFile(batch);
  if (now == bytes) return "";
  // The whole lines it shares with the base form are kept (after an Ok, the head), the rest cut
  // off and the base form's rest written after them. Each step leaves a start of the base form,
  // which runs nothing stale, and no rename over the batch makes the file system write the new
  // file out there and then.
  if (now) {
    const std::size_t same = static_cast<std::size_t>(
        std::mismatch(bytes.begin(), bytes.end(), now->begin(), now->end()).first -
        bytes.begin());
    const std::size_t lineEnd = same == 0 ? std::string::npos : bytes.rfind('\n', same - 1);
    if (lineEnd != std::string::npos) {
      const std::size_t keep = lineEnd + 1;
      if (cutAndAppend(batch, keep, std::string_view(bytes).substr(keep))) return "";
    }
  }
  // Anything else is replaced whole through a temporary file in the same folder, so that a
  // failure leaves the old file whole and a reader sees the old file or the new one.
  struct stat st {};
  const mode_t mode = ::stat(batch.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  host::Replacement replacement = host::createReplacement(batch, mode);
  if (replacement.fd < 0) return batch.parent_path().string() + ": " + std::strerror(errno);
  if (!host::writeAll(replacement.fd, bytes) || !host::putInPlace(replacement)) {
    const int err = errno;
    host::abandonReplacement(replacement);
    return batch.string() + ": " + std::strerror(err);
  }
  ::close(replacement.fd);
  return "";
}

}  // namespace tv::app

#include "os/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/end_actions.h"
#include "os/posix.h"

namespace tv::os {

namespace {

constexpr std::string_view kMarker = ".tv-";
constexpr std::size_t kRandomLength = 6;
constexpr std::string_view kOldGuardSuffix = ".tvguard";

// The temporary that is being put in place now, for a signal handler to remove.
char namedSlot[4096];
volatile sig_atomic_t slotSet = 0;

void noteNamed(const std::string& path) noexcept {
  slotSet = 0;
  if (path.size() >= sizeof namedSlot) return;
  std::memcpy(namedSlot, path.c_str(), path.size() + 1);
  slotSet = 1;
}

void forgetNamed() noexcept { slotSet = 0; }

void removeNamedTemporary(const void*) noexcept {
  if (slotSet == 0) return;
  slotSet = 0;
  const int savedErrno = errno;
  ::unlink(namedSlot);
  errno = savedErrno;
}

// Added with the first replacement, before any temporary has a name.
void removeNamedAtEnd() noexcept {
  [[maybe_unused]] static const int slot =
      addEndAction(EndStep::Litter, EndOf::Program, removeNamedTemporary, nullptr);
}

bool isAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// O_TMPFILE is refused with one of these where the file system cannot make unnamed files.
bool unnamedUnsupported(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// "/proc/self/fd/N" without allocating, for linkat of an unnamed file.
void fdPath(int fd, char (&out)[32]) noexcept {
  constexpr char kPrefix[] = "/proc/self/fd/";
  std::memcpy(out, kPrefix, sizeof kPrefix);
  char digits[12];
  int count = 0;
  unsigned value = static_cast<unsigned>(fd);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < 11);
  std::size_t at = sizeof kPrefix - 1;
  while (count > 0) out[at++] = digits[--count];
  out[at] = '\0';
}

// Gives an unnamed file the name `path`.
bool linkUnnamed(int fd, const char* path) noexcept {
  char procPath[32];
  fdPath(fd, procPath);
  if (::linkat(AT_FDCWD, procPath, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return true;
  const int err = errno;
  // Without /proc, the direct form (which needs a capability) is the only other way.
  if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return true;
  errno = err;
  return false;
}

int openUnnamed(const char* folder, mode_t mode) noexcept {
  return ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

int openNamed(const char* path, mode_t mode) noexcept {
  return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

std::string folderOf(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

std::string randomLetters(std::string_view alphabet, std::size_t count) {
  std::string noise(count, '\0');
  if (::getrandom(noise.data(), count, GRND_NONBLOCK) != static_cast<ssize_t>(count)) {
    static unsigned counter = 0;
    const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
    for (std::size_t i = 0; i < count; ++i) noise[i] = static_cast<char>(seed >> (i * 5 % 32));
  }
  std::string letters;
  for (const char byte : noise)
    letters += alphabet[static_cast<unsigned char>(byte) % alphabet.size()];
  return letters;
}

std::string temporaryNameFor(const std::filesystem::path& target) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string name = "." + target.filename().string() + std::string(kMarker) +
                           randomLetters(kAlphabet, kRandomLength);
  return (target.parent_path() / name).string();
}

Replacement createReplacement(const std::filesystem::path& target, mode_t mode) {
  removeNamedAtEnd();
  Replacement made;
  made.target = target.string();
  made.temporary = temporaryNameFor(target);
  const std::string folder = folderOf(target);
  int fd = openUnnamed(folder.c_str(), mode);
  if (fd < 0 && !unnamedUnsupported(errno)) return made;
  // Without /proc an unprivileged process cannot give an unnamed file a name.
  if (fd >= 0 && ::access("/proc/self/fd", X_OK) != 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      fd = openNamed(made.temporary.c_str(), mode);
      if (fd >= 0 || errno != EEXIST) break;
      made.temporary = temporaryNameFor(target);
    }
    if (fd < 0) return made;
    made.named = true;
    noteNamed(made.temporary);
  }
  // Held until the file is renamed or the writer dies: a live writer's file is never taken for
  // a leftover.
  (void)::flock(fd, LOCK_EX);
  made.fd = fd;
  return made;
}

bool putInPlace(Replacement& replacement) noexcept {
  if (!replacement.named) {
    noteNamed(replacement.temporary);
    if (!linkUnnamed(replacement.fd, replacement.temporary.c_str())) {
      forgetNamed();
      return false;
    }
    replacement.named = true;
  }
  if (::rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0) {
    const int err = errno;
    ::unlink(replacement.temporary.c_str());
    replacement.named = false;
    forgetNamed();
    errno = err;
    return false;
  }
  replacement.named = false;
  forgetNamed();
  return true;
}

void abandonReplacement(Replacement& replacement) noexcept {
  const int savedErrno = errno;
  if (replacement.fd >= 0) ::close(replacement.fd);
  if (replacement.named) ::unlink(replacement.temporary.c_str());
  forgetNamed();
  replacement.fd = -1;
  replacement.named = false;
  errno = savedErrno;
}

bool isTemporaryName(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return false;
  if (name.size() > 1 + kOldGuardSuffix.size() && name.ends_with(kOldGuardSuffix)) return true;
  const std::size_t tail = kMarker.size() + kRandomLength;
  if (name.size() < 2 + tail) return false;
  const std::string_view end = name.substr(name.size() - tail);
  if (!end.starts_with(kMarker)) return false;
  for (const char c : end.substr(kMarker.size())) {
    if (!isAlphanumeric(c)) return false;
  }
  return true;
}

void removeLeftoverTemporaries(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!isTemporaryName(entry->d_name)) continue;
    const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

bool replaceFileNow(const char* folder, const char* temporary, const char* target,
                    const char* bytes, std::size_t size, mode_t mode) noexcept {
  bool named = false;
  int fd = openUnnamed(folder, mode);
  if (fd < 0) {
    fd = openNamed(temporary, mode);
    if (fd < 0) return false;
    named = true;
  }
  (void)::flock(fd, LOCK_EX);
  (void)::fchmod(fd, mode);  // the umask must not narrow the file's own mode
  bool ok = writeAll(fd, bytes, size);
  ok = ok && ::fsync(fd) == 0;
  if (ok && !named) {
    ok = linkUnnamed(fd, temporary);
    named = ok;
  }
  ok = ok && ::rename(temporary, target) == 0;
  if (!ok && named) ::unlink(temporary);
  ::close(fd);
  return ok;
}

}  // namespace tv::os

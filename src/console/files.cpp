#include "console/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "console/fatal_stop.h"
#include "host/drives.h"
#include "host/posix.h"

namespace tv {

namespace fs = std::filesystem;
using host::DosError;

namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kFlushSize = 64 * 1024;

enum class Mode { Closed, Input, Output };

// Invariant: in Input mode `data` holds the file up to its end (the first Ctrl-Z or the physical
// end) and `pos` is the read position; in Output mode `fd` is the temporary file in the target's
// folder that closeFile renames over `target`, and `pending` what is not yet written to it.
struct Channel {
  Mode mode = Mode::Closed;
  std::string data;
  std::size_t pos = 0;
  int fd = -1;
  fs::path target;
  fs::path temporary;
  std::string pending;
};

Channel channel;

void requireClosed() {
  // Two files at once would be a fault of the program itself.
  if (channel.mode != Mode::Closed) fatalStop(DosError::IllegalFunctionCall);
}

bool folderExists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An open that failed with `err`: ENOENT is "Path not found" when the folder is missing too.
DosError openError(int err, const fs::path& path) {
  if (err == ENOENT) return folderExists(path) ? DosError::FileNotFound : DosError::PathNotFound;
  return host::fromErrno(err);
}

DosError ioError(int err) {
  DosError error = host::fromErrno(err);
  return error == DosError::None ? DosError::DiskFull : error;
}

fs::path mapPath(std::string_view dosPath) {
  if (dosPath.empty()) fatalStop(DosError::BadFileName);
  host::HostPath mapped = host::processDrives().toHost(dosPath);
  if (mapped.error != DosError::None) fatalStop(mapped.error);
  return mapped.path;
}

void writeAll(int fd, std::string_view bytes) {
  if (!host::writeAll(fd, bytes)) fatalStop(ioError(errno));
}

void flushPending() {
  writeAll(channel.fd, channel.pending);
  channel.pending.clear();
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

void reset() noexcept {
  channel.mode = Mode::Closed;
  channel.data = std::string();
  channel.pos = 0;
  channel.fd = -1;
  channel.target.clear();
  channel.temporary.clear();
  channel.pending.clear();
}

bool atDataEnd() { return channel.pos >= channel.data.size(); }

// Reads fields from bytes held in memory: the open input file, or any other list text.
struct FieldCursor {
  std::string_view data;
  std::size_t& pos;

  bool atEnd() const { return pos >= data.size(); }
  char peek() const { return data[pos]; }

  void skipBlanks() {
    // NUL bytes are dropped wherever they stand, so they vanish among blanks too.
    while (!atEnd() && (peek() == ' ' || peek() == '\0')) ++pos;
  }

  void consumeLineEnd() {
    ++pos;  // the CR
    if (!atEnd() && peek() == '\n') ++pos;
  }

  std::string readQuoted() {
    std::string value;
    ++pos;  // the opening quote
    while (!atEnd() && peek() != '"') {
      if (peek() != '\0') value += peek();
      ++pos;
    }
    if (atEnd()) return value;  // the end of the file closes the quotes
    ++pos;
    skipBlanks();
    if (atEnd()) return value;
    if (peek() == ',') {
      ++pos;
    } else if (peek() == '\r') {
      consumeLineEnd();
    }
    return value;
  }

  std::string readPlain() {
    std::string value;
    while (!atEnd()) {
      const char c = peek();
      if (c == ',') {
        ++pos;
        break;
      }
      if (c == '\r') {
        consumeLineEnd();
        break;
      }
      ++pos;
      if (c == '\n') {
        // An LF ends nothing, and a CR right after it goes with it.
        if (!atEnd() && peek() == '\r') ++pos;
      } else if (c != '\0') {
        value += c;
      }
    }
    const std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = value.find_last_not_of(' ');
    return value.substr(first, last - first + 1);
  }

  // The next field; nothing when only blanks are left.
  std::optional<std::string> next() {
    skipBlanks();
    if (atEnd()) return std::nullopt;
    return peek() == '"' ? readQuoted() : readPlain();
  }
};

}  // namespace

void openInput(std::string_view path) {
  requireClosed();
  const fs::path hostPath = mapPath(path);
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    const DosError error = openError(err, hostPath);
    // A failure the table has no other name for reads as a file that is not there.
    fatalStop(error == DosError::DeviceIOError && err != EIO ? DosError::FileNotFound : error);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    fatalStop(DosError::PathFileAccessError);
  }
  std::string data;
  try {
    if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
    char block[16 * 1024];
    for (;;) {
      const ssize_t got = ::read(fd, block, sizeof block);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        fatalStop(ioError(err));
      }
      data.append(block, static_cast<std::size_t>(got));
    }
  } catch (const std::bad_alloc&) {
    ::close(fd);
    fatalStop(DosError::OutOfStringSpace);
  } catch (const std::length_error&) {
    ::close(fd);
    fatalStop(DosError::OutOfStringSpace);
  }
  ::close(fd);
  if (const std::size_t ctrlZ = data.find(kCtrlZ); ctrlZ != std::string::npos) data.resize(ctrlZ);
  channel.mode = Mode::Input;
  channel.data = std::move(data);
  channel.pos = 0;
}

void openOutput(std::string_view path) {
  requireClosed();
  const fs::path target = replacedFile(mapPath(path));
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fatalStop(DosError::PathFileAccessError);
    // A file the user has made read-only stays as it is, although the rename could replace it.
    if (::access(target.c_str(), W_OK) != 0) fatalStop(openError(errno, target));
  }
  std::string pattern =
      (target.parent_path() / ("." + target.filename().string() + ".tv-XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // No room for one more entry in the folder: DOS says "Too many files".
    fatalStop(err == ENOSPC || err == EDQUOT ? DosError::TooManyFiles : openError(err, target));
  }
  channel.mode = Mode::Output;
  channel.fd = fd;
  channel.target = target;
  channel.temporary = pattern;
  if (::fchmod(fd, newFileMode(target)) != 0) fatalStop(host::fromErrno(errno));
}

bool atEnd() {
  if (channel.mode != Mode::Input) fatalStop(DosError::IllegalFunctionCall);
  return atDataEnd();
}

std::string readField() {
  if (channel.mode != Mode::Input) fatalStop(DosError::IllegalFunctionCall);
  FieldCursor cursor{channel.data, channel.pos};
  std::optional<std::string> field = cursor.next();
  if (!field) fatalStop(DosError::InputPastEndOfFile);
  return std::move(*field);
}

std::vector<std::string> fieldsOf(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(kCtrlZ));
  std::size_t pos = 0;
  FieldCursor cursor{bytes, pos};
  std::vector<std::string> fields;
  while (std::optional<std::string> field = cursor.next()) fields.push_back(std::move(*field));
  return fields;
}

std::string readRemainder() {
  if (channel.mode != Mode::Input) fatalStop(DosError::IllegalFunctionCall);
  std::string rest = channel.data.substr(channel.pos);
  channel.pos = channel.data.size();
  return rest;
}

void writeLine(std::string_view text) {
  if (channel.mode != Mode::Output) fatalStop(DosError::IllegalFunctionCall);
  channel.pending.append(text);
  channel.pending.append("\r\n");
  if (channel.pending.size() >= kFlushSize) flushPending();
}

void closeFile() {
  if (channel.mode == Mode::Input) {
    reset();
    return;
  }
  if (channel.mode != Mode::Output) fatalStop(DosError::IllegalFunctionCall);
  flushPending();
  if (::fsync(channel.fd) != 0 && errno != EINVAL) fatalStop(ioError(errno));
  const int fd = channel.fd;
  channel.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) fatalStop(ioError(errno));
  if (::rename(channel.temporary.c_str(), channel.target.c_str()) != 0) {
    fatalStop(openError(errno, channel.target));
  }
  // The new name must outlive a crash as well as the bytes do.
  const int folder =
      ::open(channel.target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  reset();
}

void closeOpenFile() {
  if (channel.mode != Mode::Closed) closeFile();
}

void discardOpenFile() noexcept {
  if (channel.mode == Mode::Output) {
    if (channel.fd >= 0) ::close(channel.fd);
    if (!channel.temporary.empty()) ::unlink(channel.temporary.c_str());
  }
  reset();
}

}  // namespace tv

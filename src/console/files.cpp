#include "console/files.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "console/fatal_stop.h"
#include "host/drives.h"
#include "host/posix.h"
#include "host/temporary_file.h"
#include "host/text.h"

namespace tv {

namespace fs = std::filesystem;
using host::DosError;

namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kFlushSize = 64 * 1024;

enum class Mode { Closed, Input, Output };

// Input: the file is read a block at a time; `block[pos, length)` are the bytes not yet taken,
// `blockOffset` the file offset of block[0]. The data ends at the physical end or the first
// Ctrl-Z.
struct InputFile {
  int fd = -1;
  // Not cleared first: only what a read fills is looked at, and untouched pages cost nothing.
  std::unique_ptr<char[]> block;
  std::size_t pos = 0;
  std::size_t length = 0;
  std::int64_t blockOffset = 0;
  bool physicalEnd = false;
  bool exhausted = false;  // the rest was kept: nothing more is read
};

// Output: while what is written equals the first `matched` bytes of `original` (the file it
// replaces), nothing is written; at the first difference the replacement is made, the matched
// bytes are copied into it and writing goes on there.
struct OutputFile {
  fs::path target;
  mode_t mode = 0644;
  int original = -1;
  std::int64_t originalSize = 0;
  dev_t originalDevice = 0;
  ino_t originalInode = 0;
  std::int64_t matched = 0;
  host::Replacement replacement;
  std::string pending;
};

struct Channel {
  Mode mode = Mode::Closed;
  InputFile in;
  OutputFile out;
};

Channel channel;
// A folder holding a new name that is not yet durable (closeFileBeforeNextSave).
std::string folderToSync;

void requireClosed() {
  // Two files at once would be a fault of the program itself.
  if (channel.mode != Mode::Closed) fatalStop(DosError::IllegalFunctionCall);
}

void requireMode(Mode mode) {
  if (channel.mode != mode) fatalStop(DosError::IllegalFunctionCall);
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

void syncFolder(const std::string& folder) noexcept {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void syncDeferredFolder() noexcept {
  if (folderToSync.empty()) return;
  syncFolder(folderToSync);
  folderToSync.clear();
}

void reset() noexcept {
  if (channel.in.fd >= 0) ::close(channel.in.fd);
  if (channel.out.original >= 0) ::close(channel.out.original);
  channel.mode = Mode::Closed;
  channel.in = InputFile{};
  channel.out = OutputFile{};
}

// Copies `length` bytes from `from` at `offset` to the end of `to`: in the kernel where it can,
// else through a buffer. False with errno set on failure; a source that ends early is EIO.
bool copyBytes(int from, std::int64_t offset, int to, std::int64_t length) {
  off_t at = static_cast<off_t>(offset);
  bool kernelCopy = true;
  bool kernelSend = true;
  // A long copy goes in pieces, each sent on its way to the disk while the next is copied, so
  // that the sync that ends a save waits for little more than the last piece.
  constexpr std::int64_t kPiece = 1 << 20;
  off_t written = length > kPiece ? ::lseek(to, 0, SEEK_CUR) : -1;
  while (length > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(length, kPiece));
    ssize_t moved = -1;
    if (kernelCopy) {
      moved = ::copy_file_range(from, &at, to, nullptr, chunk, 0);
      if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                        errno == EOPNOTSUPP || errno == EBADF)) {
        kernelCopy = false;
        continue;
      }
    } else if (kernelSend) {
      moved = ::sendfile(to, from, &at, chunk);
      if (moved < 0 && (errno == EINVAL || errno == ENOSYS)) {
        kernelSend = false;
        continue;
      }
    } else {
      char buffer[16 * 1024];
      moved = ::pread(from, buffer, std::min(chunk, sizeof buffer), at);
      if (moved > 0) {
        if (!host::writeAll(to, buffer, static_cast<std::size_t>(moved))) return false;
        at += moved;
      }
    }
    if (moved < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (moved == 0) {
      errno = EIO;  // the kept file grew shorter under us
      return false;
    }
    if (written >= 0) {
      ::sync_file_range(to, written, moved, SYNC_FILE_RANGE_WRITE);
      written += moved;
    }
    length -= moved;
  }
  return true;
}

// --- Input ---

// Makes `block[pos + ahead]` available unless the file ends first.
bool haveByte(std::size_t ahead) {
  InputFile& in = channel.in;
  while (in.pos + ahead >= in.length && !in.physicalEnd) {
    if (in.pos > 0) {
      std::memmove(in.block.get(), in.block.get() + in.pos, in.length - in.pos);
      in.blockOffset += static_cast<std::int64_t>(in.pos);
      in.length -= in.pos;
      in.pos = 0;
    }
    const ssize_t got = ::read(in.fd, in.block.get() + in.length, kBlockSize - in.length);
    if (got < 0) {
      if (errno == EINTR) continue;
      fatalStop(ioError(errno));
    }
    if (got == 0) {
      in.physicalEnd = true;
    } else {
      in.length += static_cast<std::size_t>(got);
    }
  }
  return in.pos + ahead < in.length;
}

// The open input file as the field reader sees it.
struct FileSource {
  // The byte `ahead` places on, or -1 past the end of the data (its physical end or a Ctrl-Z).
  int peekAt(std::size_t ahead) {
    InputFile& in = channel.in;
    // The common case, a byte already in the block, without a call.
    if (ahead <= 1 && in.pos + ahead < in.length && !in.exhausted) {
      if (in.block[in.pos] == kCtrlZ || in.block[in.pos + ahead] == kCtrlZ) return -1;
      return static_cast<unsigned char>(in.block[in.pos + ahead]);
    }
    if (in.exhausted || !haveByte(ahead)) return -1;
    for (std::size_t i = 0; i <= ahead; ++i) {
      if (in.block[in.pos + i] == kCtrlZ) return -1;
    }
    return static_cast<unsigned char>(in.block[in.pos + ahead]);
  }
  void advance() { ++channel.in.pos; }
  std::int64_t offset() const {
    return channel.in.blockOffset + static_cast<std::int64_t>(channel.in.pos);
  }
};

// List text held in memory.
struct MemorySource {
  std::string_view data;
  std::size_t pos = 0;

  int peekAt(std::size_t ahead) const {
    return pos + ahead < data.size() ? static_cast<unsigned char>(data[pos + ahead]) : -1;
  }
  void advance() { ++pos; }
};

// Reads fields. A field longer than `limit` is cut to it and `cut` set, so that fields can be
// looked at without holding one of any length.
template <class Source>
struct FieldCursor {
  Source& source;
  std::size_t limit = std::string::npos;
  bool cut = false;

  bool atEnd() { return source.peekAt(0) < 0; }
  char peek() { return static_cast<char>(source.peekAt(0)); }
  // Whether the byte after the current one is `c`.
  bool nextIs(char c) { return source.peekAt(1) == static_cast<unsigned char>(c); }

  void keep(std::string& value, char c) {
    if (value.size() < limit) {
      value += c;
    } else {
      cut = true;
    }
  }

  void skipBlanks() {
    // NUL bytes are dropped wherever they stand, so they vanish among blanks too.
    while (!atEnd() && (peek() == ' ' || peek() == '\0')) source.advance();
  }

  void consumeLineEnd() {
    source.advance();  // the CR
    if (!atEnd() && peek() == '\n') source.advance();
  }

  std::string readQuoted() {
    std::string value;
    source.advance();  // the opening quote
    while (!atEnd() && peek() != '"') {
      if (peek() != '\0') keep(value, peek());
      source.advance();
    }
    if (atEnd()) return value;  // the end of the file closes the quotes
    source.advance();
    skipBlanks();
    if (atEnd()) return value;
    if (peek() == ',') {
      source.advance();
    } else if (peek() == '\r') {
      consumeLineEnd();
    } else if (peek() == '\n' && !nextIs('\r')) {
      source.advance();  // a Unix line end
    }
    return value;
  }

  std::string readPlain() {
    std::string value;
    while (!atEnd()) {
      const char c = peek();
      if (c == ',') {
        source.advance();
        break;
      }
      if (c == '\r') {
        consumeLineEnd();
        break;
      }
      if (c == '\n') {
        // An LF alone ends the line, as a Unix editor writes it; with a CR right after it, it
        // ends nothing and both go.
        const bool endsNothing = nextIs('\r');
        source.advance();
        if (!endsNothing) break;
        source.advance();
        continue;
      }
      source.advance();
      if (c == '\0') continue;
      // Blanks and tabs before the field go; only blanks go at its end.
      if (value.empty() && (c == ' ' || c == '\t')) continue;
      if (value.size() < limit) {
        value += c;
      } else if (c != ' ') {
        cut = true;
      }
    }
    const std::size_t last = value.find_last_not_of(' ');
    value.resize(last == std::string::npos ? 0 : last + 1);
    return value;
  }

  // The next field; nothing when only blanks are left.
  std::optional<std::string> next() {
    cut = false;
    skipBlanks();
    if (atEnd()) return std::nullopt;
    return peek() == '"' ? readQuoted() : readPlain();
  }
};

struct RestScan {
  std::int64_t end = 0;  // the first Ctrl-Z, or the physical end
  bool mayHold = false;
};

// Reads the bytes of the file from `begin` without parsing them: where they end, and whether a
// field equal to `upper` may be among them. It may when the text occurs ignoring the case of a
// to z, or when a byte that fields drop (a NUL, an LF right before a CR) could join its parts.
RestScan scanRest(int fd, std::int64_t begin, std::string_view upper) {
  RestScan scan;
  // The carried tail of the previous block, upper-cased, then the new block.
  std::string window;
  const std::size_t carry = std::max<std::size_t>(upper.size(), 2) - 1;
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlockSize);
  std::int64_t at = begin;
  for (;;) {
    const ssize_t got = ::pread(fd, block.get(), kBlockSize, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      fatalStop(ioError(errno));
    }
    if (got == 0) break;
    auto length = static_cast<std::size_t>(got);
    const void* ctrlZ = std::memchr(block.get(), kCtrlZ, length);
    if (ctrlZ != nullptr)
      length = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - block.get());
    at += static_cast<std::int64_t>(length);
    if (!scan.mayHold) {
      const std::size_t old = window.size();
      window.append(block.get(), length);
      for (std::size_t i = old; i < window.size(); ++i) window[i] = host::upperAscii(window[i]);
      scan.mayHold = std::memchr(block.get(), '\0', length) != nullptr ||
                     window.find("\n\r") != std::string::npos ||
                     (!upper.empty() && window.find(upper) != std::string::npos);
      if (window.size() > carry) window.erase(0, window.size() - carry);
    }
    if (ctrlZ != nullptr) break;
  }
  scan.end = at;
  return scan;
}

// --- Output ---

void createReplacement() {
  OutputFile& out = channel.out;
  out.replacement = host::createReplacement(out.target, out.mode);
  if (out.replacement.fd < 0) {
    const int err = errno;
    // No room for one more entry in the folder: DOS says "Too many files".
    fatalStop(err == ENOSPC || err == EDQUOT ? DosError::TooManyFiles : openError(err, out.target));
  }
  if (::fchmod(out.replacement.fd, out.mode) != 0) fatalStop(host::fromErrno(errno));
}

bool comparing() { return channel.out.original >= 0; }

// From here on the new file differs from the old one: it is made, with the bytes that matched.
void diverge() {
  OutputFile& out = channel.out;
  createReplacement();
  if (out.matched > 0 && !copyBytes(out.original, 0, out.replacement.fd, out.matched)) {
    fatalStop(ioError(errno));
  }
  ::close(out.original);
  out.original = -1;
}

// Whether the original holds `bytes` at the matched position.
bool originalContinuesWith(std::string_view bytes) {
  OutputFile& out = channel.out;
  if (out.matched + static_cast<std::int64_t>(bytes.size()) > out.originalSize) return false;
  char buffer[16 * 1024];
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t want = std::min(bytes.size() - done, sizeof buffer);
    const ssize_t got =
        ::pread(out.original, buffer, want, out.matched + static_cast<std::int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (std::memcmp(buffer, bytes.data() + done, static_cast<std::size_t>(got)) != 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

void flushPending() {
  OutputFile& out = channel.out;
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
  OutputFile& out = channel.out;
  const std::int64_t unmatched = out.originalSize - out.matched;
  if (unmatched < 0 || static_cast<std::int64_t>(out.pending.size()) <= unmatched) return false;
  const std::string_view pending = out.pending;
  const auto kept = static_cast<std::size_t>(unmatched);
  if (kept > 0 && !originalContinuesWith(pending.substr(0, kept))) return false;
  const int fd = ::open(out.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool done = ::fstat(fd, &st) == 0 && st.st_dev == out.originalDevice &&
              st.st_ino == out.originalInode && st.st_size == out.originalSize;
  if (done) {
    const std::string_view rest = pending.substr(kept);
    const ssize_t wrote = ::pwrite(fd, rest.data(), rest.size(), out.originalSize);
    done = wrote == static_cast<ssize_t>(rest.size());
    // Part of it is taken back: the file is then replaced whole.
    if (!done && wrote > 0) {
      [[maybe_unused]] const int cut = ::ftruncate(fd, static_cast<off_t>(out.originalSize));
    }
  }
  if (::close(fd) != 0) done = false;
  return done;
}

void finishOutput(bool deferFolderSync, bool durable = true) {
  OutputFile& out = channel.out;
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
  if (!host::putInPlace(out.replacement)) fatalStop(openError(errno, out.target));
  const std::string folder = folderOf(out.target);
  ::close(out.replacement.fd);
  out.replacement.fd = -1;
  reset();
  // The new name must outlive a crash as well as the bytes do.
  if (!durable) {
    syncDeferredFolder();
  } else if (deferFolderSync) {
    if (!folderToSync.empty() && folderToSync != folder) syncFolder(folderToSync);
    folderToSync = folder;
  } else {
    if (folderToSync != folder) syncFolder(folder);
    syncDeferredFolder();
  }
}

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
  channel.mode = Mode::Input;
  channel.in.fd = fd;
  channel.in.block = std::make_unique_for_overwrite<char[]>(kBlockSize);
}

void openOutput(std::string_view path) {
  requireClosed();
  const fs::path target = replacedFile(mapPath(path));
  struct stat st {};
  int original = -1;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fatalStop(DosError::PathFileAccessError);
    // A file the user has made read-only stays as it is, although the rename could replace it.
    if (::access(target.c_str(), W_OK) != 0) fatalStop(openError(errno, target));
    if (S_ISREG(st.st_mode)) original = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  }
  channel.mode = Mode::Output;
  OutputFile& out = channel.out;
  out.target = target;
  out.mode = newFileMode(target);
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

bool atEnd() {
  requireMode(Mode::Input);
  return FileSource{}.peekAt(0) < 0;
}

std::string readField() {
  requireMode(Mode::Input);
  FileSource source;
  FieldCursor<FileSource> cursor{source};
  std::optional<std::string> field;
  try {
    field = cursor.next();
  } catch (const std::bad_alloc&) {
    fatalStop(DosError::OutOfStringSpace);
  } catch (const std::length_error&) {
    fatalStop(DosError::OutOfStringSpace);
  }
  if (!field) fatalStop(DosError::InputPastEndOfFile);
  return std::move(*field);
}

host::FileRange keepRemainder(std::string_view lookFor, const FieldVisitor& visit) {
  requireMode(Mode::Input);
  InputFile& in = channel.in;
  FileSource source;
  host::FileRange range;
  range.begin = source.offset();
  bool readFields = static_cast<bool>(visit);
  if (readFields) {
    const RestScan scan = scanRest(in.fd, range.begin, lookFor);
    if (!scan.mayHold) {
      readFields = false;
      range.end = scan.end;
    }
  }
  if (readFields) {
    FieldCursor<FileSource> cursor{source, lookFor.size()};
    while (std::optional<std::string> field = cursor.next()) visit(*field, !cursor.cut);
    range.end = source.offset();
  } else if (range.end == 0) {
    // Only the end is wanted: the first Ctrl-Z, or the physical end.
    while (haveByte(0)) {
      const char* from = in.block.get() + in.pos;
      const void* ctrlZ = std::memchr(from, kCtrlZ, in.length - in.pos);
      if (ctrlZ != nullptr) {
        in.pos += static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - from);
        break;
      }
      in.pos = in.length;
    }
    range.end = source.offset();
  }
  in.exhausted = true;
  if (range.end <= range.begin) return host::FileRange{};
  range.fd = ::fcntl(in.fd, F_DUPFD_CLOEXEC, 0);
  if (range.fd < 0) fatalStop(host::fromErrno(errno));
  return range;
}

bool rangeEndsWith(const host::FileRange& range, std::string_view suffix) {
  if (range.empty()) return suffix.empty();
  if (range.end - range.begin < static_cast<std::int64_t>(suffix.size())) return false;
  std::string bytes(suffix.size(), '\0');
  const std::int64_t at = range.end - static_cast<std::int64_t>(suffix.size());
  return ::pread(range.fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(suffix.size()) &&
         bytes == suffix;
}

void writeRange(const host::FileRange& range) {
  requireMode(Mode::Output);
  if (range.empty()) return;
  flushPending();
  OutputFile& out = channel.out;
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
  if (!copyBytes(range.fd, range.begin, out.replacement.fd, range.end - range.begin)) {
    fatalStop(ioError(errno));
  }
}

std::int64_t fileSize(std::string_view path) {
  const fs::path hostPath = mapPath(path);
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

void removeFile(std::string_view path) {
  const fs::path hostPath = mapPath(path);
  if (::unlink(hostPath.c_str()) != 0 && errno != ENOENT) fatalStop(openError(errno, hostPath));
}

std::vector<std::string> fieldsOf(std::string_view bytes) {
  MemorySource source{bytes.substr(0, bytes.find(kCtrlZ))};
  FieldCursor<MemorySource> cursor{source};
  std::vector<std::string> fields;
  while (std::optional<std::string> field = cursor.next()) fields.push_back(std::move(*field));
  return fields;
}

void writeLine(std::string_view text) {
  requireMode(Mode::Output);
  channel.out.pending.append(text);
  channel.out.pending.append("\r\n");
  if (channel.out.pending.size() >= kFlushSize) flushPending();
}

void closeFile() {
  if (channel.mode == Mode::Input) {
    reset();
    return;
  }
  requireMode(Mode::Output);
  finishOutput(false);
}

void closeFileBeforeNextSave() {
  requireMode(Mode::Output);
  finishOutput(true);
}

void closeTransientFile() {
  requireMode(Mode::Output);
  finishOutput(false, false);
}

void closeOpenFile() {
  if (channel.mode != Mode::Closed) closeFile();
  syncDeferredFolder();
}

void discardOpenFile() noexcept {
  if (channel.mode == Mode::Output) host::abandonReplacement(channel.out.replacement);
  reset();
  syncDeferredFolder();
}

}  // namespace tv

#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The few POSIX calls that several layers need, written once.
namespace tv::os {

// This process's own executable file as the kernel names it (links resolved); empty when it
// cannot tell. Read once per process: the file it runs stays the same. tv, tvshell and tvchoose
// find each other in its folder.
const std::filesystem::path& ownExecutable();
inline std::filesystem::path ownProgramFolder() { return ownExecutable().parent_path(); }

// Writes every byte, going on after EINTR and short writes; false on any other failure, with
// errno telling it (ENOSPC for a write that took nothing). Async-signal-safe.
bool writeAll(int fd, const char* data, std::size_t size) noexcept;
inline bool writeAll(int fd, std::string_view bytes) noexcept {
  return writeAll(fd, bytes.data(), bytes.size());
}

// The bytes of a host file; nothing when it cannot be read (missing, a folder, no permission).
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// The bytes of a regular file, at most `limit` of them; nothing for a file that is missing,
// unreadable or not regular. A FIFO or a device is never waited on.
std::optional<std::string> readRegularFile(const std::filesystem::path& path,
                                           std::size_t limit = 4 << 20);

// Closes the descriptor it holds however its scope ends; one holds none (-1) after it is moved
// from, released or closed.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }
  // Closes now, so that a failure to close (the last data not written) is seen.
  int close();
  // Hands the descriptor over to the caller, who closes it.
  int release() noexcept;

 private:
  int fd_ = -1;
};

// A descriptor of this process (a standard one, which a started program inherits) pointed at
// another for as long as this lives, and given back as it was afterwards. A replacement of -1
// changes nothing. When it cannot be given back (no copy of it could be made), it is left as it
// was and error() says why.
class SavedDescriptor {
 public:
  SavedDescriptor(int fd, int replacement);
  SavedDescriptor(const SavedDescriptor&) = delete;
  SavedDescriptor& operator=(const SavedDescriptor&) = delete;
  ~SavedDescriptor();
  // errno of a failure to point it elsewhere; 0 when it was or nothing was asked.
  int error() const { return error_; }

 private:
  int fd_;
  int saved_ = -1;
  int error_ = 0;
};

// Renames `from` to `to` unless a name `to` is there already (a file, a folder or a link), which
// it never replaces. A file system that cannot promise that gets a hard link and the old name
// removed, as a link cannot replace either. False with errno set when it failed (EEXIST for a
// name taken); `from` is then still there.
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The code point of one whole UTF-8 sequence; nothing when `text` is not exactly one.
std::optional<char32_t> decodeUtf8(std::string_view text);

}  // namespace tv::os

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "host/dos_error.h"
#include "host/text.h"
#include "os/file_copy.h"
#include "os/posix.h"
#include "shell/command_text.h"
#include "shell/shell.h"
#include "shell/wildcards.h"

namespace tv::shell {

namespace fs = std::filesystem;

namespace {

std::string filesCopied(int count) {
  return "        " + std::to_string(count) + " file(s) copied";
}

// Why a copy failed: the host error, and whether it was the target's.
struct CopyFailure {
  int err = 0;
  bool atTarget = false;
};

// Opens a regular file to read; a FIFO or a device is refused at once, never waited on. On
// failure -1 with errno set (EISDIR for a folder, EACCES for anything else that is no file).
int openRegularFile(const fs::path& path, mode_t& mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat status {};
  int err = 0;
  if (::fstat(fd, &status) != 0) {
    err = errno;
  } else if (!S_ISREG(status.st_mode)) {
    err = S_ISDIR(status.st_mode) ? EISDIR : EACCES;
  }
  if (err == 0) {
    mode = status.st_mode;
    return fd;
  }
  ::close(fd);
  errno = err;
  return -1;
}

// Copies one file byte for byte. A target left unfinished is removed, as DOS removes it, so that
// nobody takes a cut file for a whole one.
CopyFailure copyFile(const fs::path& source, const fs::path& target) {
  mode_t mode = 0;
  os::FileDescriptor in(openRegularFile(source, mode));
  if (in.get() < 0) return {errno, false};
  os::FileDescriptor out(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 07777));
  if (out.get() < 0) return {errno, true};
  const auto failed = [&](CopyFailure failure) {
    out.close();
    ::unlink(target.c_str());
    return failure;
  };
  // A failed copy tells the source's errors from the target's only where that matters, at the
  // opens.
  if (!os::copyBytes(in.get(), 0, out.get(), os::kToTheEnd)) return failed({errno, true});
  if (out.close() != 0) {
    const int err = errno;
    ::unlink(target.c_str());
    return {err, true};
  }
  return {};
}

// The words of a command tail that are no switches (/A, /B, /V, /Y, /P, ...).
std::vector<std::string> nameWords(std::string_view tail) {
  std::vector<std::string> names;
  for (std::string& word : splitWords(tail)) {
    if (word.front() != '/') names.push_back(std::move(word));
  }
  return names;
}

bool isFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// DOS asks before DEL empties a folder: for "*.*" and its like.
bool namesEveryFile(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return !name.empty() && name.front() == '*' && dot != std::string_view::npos &&
         dot + 1 < name.size() && name[dot + 1] == '*';
}

// A read-only file stands for DOS's read-only attribute: DEL and REN leave it alone.
bool writable(const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; }

}  // namespace

void Shell::copyCommand(std::string_view tail) {
  const std::vector<std::string> names = nameWords(tail);
  if (!takesWords(names, 1, 2)) return;
  // Without a target the files come into the current directory, as in DOS.
  const std::string target = names.size() == 2 ? names[1] : ".";
  if (hasWildcards(splitDosPath(names[0]).name)) {
    copyMatching(names[0], target);
    return;
  }
  const host::HostPath source = drives_.toHost(names[0]);
  std::error_code ec;
  if (source.error != host::DosError::None || !fs::is_regular_file(source.path, ec)) {
    // A folder, a FIFO or a device is there, but is no file to copy: refused as a list is.
    const bool there = source.error == host::DosError::None && fs::exists(source.path, ec);
    failCopy(source.error == host::DosError::InvalidDrive ? host::DosError::InvalidDrive
             : there                                      ? host::DosError::PathFileAccessError
                                                          : host::DosError::FileNotFound);
    return;
  }
  host::HostPath to = drives_.toHost(target);
  if (to.error != host::DosError::None) {
    failCopy(to.error);
    return;
  }
  if (fs::is_directory(to.path, ec)) to.path /= source.path.filename();
  if (fs::exists(to.path, ec) && fs::equivalent(source.path, to.path, ec)) {
    failCopy(host::DosError::CopyOntoItself);
    return;
  }
  releaseBatches();
  const CopyFailure failure = copyFile(source.path, to.path);
  if (failure.err != 0) {
    // A target in a folder that does not exist.
    failCopy(failure.err == ENOENT && failure.atTarget ? host::DosError::PathNotFound
                                                       : host::fromErrno(failure.err));
    return;
  }
  say(filesCopied(1));
}

void Shell::copyMatching(const std::string& source, const std::string& target) {
  const PathParts parts = splitDosPath(source);
  const host::HostPath folder = drives_.toHost(folderPath(parts.folder));
  if (folder.error == host::DosError::InvalidDrive) {
    failCopy(host::DosError::InvalidDrive);
    return;
  }
  std::vector<FoundEntry> files;
  if (folder.error == host::DosError::None) {
    files = matchingFiles(drives_, folder.path, parts.name);
  }
  if (files.empty()) {
    failCopy(host::DosError::FileNotFound);
    return;
  }
  // Into a folder, or under names made from a name with wildcards; several files into one
  // (DOS adds them up) is not done.
  const PathParts targetParts = splitDosPath(target);
  const bool renaming = hasWildcards(targetParts.name);
  const host::HostPath to = drives_.toHost(renaming ? folderPath(targetParts.folder) : target);
  if (to.error != host::DosError::None) {
    failCopy(to.error);
    return;
  }
  if (!isFolder(to.path)) {
    failCopy(renaming ? host::DosError::PathNotFound : host::DosError::InvalidParameter);
    return;
  }
  releaseBatches();
  int copied = 0;
  for (const FoundEntry& file : files) {
    const fs::path destination =
        to.path / (renaming ? renamedByWildcards(targetParts.name, file.word)
                            : file.host.filename().string());
    std::error_code ec;
    if (fs::exists(destination, ec) && fs::equivalent(file.host, destination, ec)) {
      fail(host::DosError::CopyOntoItself);
      break;
    }
    say(parts.folder + file.word);
    const CopyFailure failure = copyFile(file.host, destination);
    if (failure.err != 0) {
      fail(host::fromErrno(failure.err));
      break;
    }
    ++copied;
  }
  say(filesCopied(copied));
}

void Shell::typeCommand(std::string_view tail) {
  const std::vector<std::string> names = nameWords(tail);
  if (!takesWords(names, 1, 1)) return;
  const host::HostPath file = drives_.toHost(names[0]);
  if (file.error != host::DosError::None) {
    fail(file.error == host::DosError::InvalidDrive ? file.error : host::DosError::FileNotFound);
    return;
  }
  mode_t mode = 0;
  os::FileDescriptor in(openRegularFile(file.path, mode));
  if (in.get() < 0) {
    fail(errno == ENOENT || errno == ENOTDIR ? host::DosError::FileNotFound
                                             : host::DosError::AccessDenied);
    return;
  }
  char block[8192];
  for (;;) {
    const ssize_t got = ::read(in.get(), block, sizeof block);
    if (got <= 0) break;
    std::string_view text(block, static_cast<std::size_t>(got));
    // A text file ends at its Ctrl-Z, as TYPE reads it.
    const std::size_t end = text.find('\x1a');
    put(text.substr(0, end));
    if (end != std::string_view::npos) break;
  }
}

void Shell::deleteCommand(std::string_view tail) {
  const std::vector<std::string> names = nameWords(tail);
  if (!takesWords(names, 1, 1)) return;
  std::string pattern = names[0];
  PathParts parts = splitDosPath(pattern);
  std::vector<fs::path> files;
  if (!hasWildcards(parts.name)) {
    const host::HostPath named = drives_.toHost(pattern);
    if (named.error == host::DosError::InvalidDrive) {
      fail(named.error);
      return;
    }
    // A folder named stands for every file in it.
    if (named.error == host::DosError::None && isFolder(named.path)) {
      parts = {pattern.back() == '\\' || pattern.back() == ':' ? pattern : pattern + "\\", "*.*"};
    } else if (named.error == host::DosError::None && isFile(named.path)) {
      files.push_back(named.path);
    }
  }
  if (hasWildcards(parts.name)) {
    const host::HostPath folder = drives_.toHost(folderPath(parts.folder));
    if (folder.error != host::DosError::None || !isFolder(folder.path)) {
      fail(folder.error == host::DosError::InvalidDrive ? folder.error
                                                        : host::DosError::PathNotFound);
      return;
    }
    if (namesEveryFile(parts.name) &&
        !confirmed("All files in directory will be deleted!\r\nAre you sure (Y/N)?")) {
      return;
    }
    for (FoundEntry& file : matchingFiles(drives_, folder.path, parts.name)) {
      files.push_back(std::move(file.host));
    }
    // Emptying an empty folder is no failure.
    if (files.empty() && namesEveryFile(parts.name)) return;
  }
  if (files.empty()) {
    fail(host::DosError::FileNotFound);
    return;
  }
  releaseBatches();
  for (const fs::path& file : files) {
    if (!writable(file) || ::unlink(file.c_str()) != 0) fail(host::DosError::AccessDenied);
  }
}

void Shell::failCopy(host::DosError error) {
  fail(error);
  say(filesCopied(0));
}

}  // namespace tv::shell

#include "console/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <stdexcept>

#include "console/console_state.h"
#include "console/fatal_stop.h"
#include "console/file_channel.h"
#include "host/drives.h"
#include "os/posix.h"

namespace tv {

namespace channel_parts {

Channel& channel() { return detail::console.channel; }

Saves& saves() { return detail::console.saves; }

void requireClosed() {
  // Two files at once would be a fault of the program itself.
  if (channel().mode != Mode::Closed) fatalStop(host::DosError::IllegalFunctionCall);
}

void requireMode(Mode mode) {
  if (channel().mode != mode) fatalStop(host::DosError::IllegalFunctionCall);
}

namespace {

bool folderExists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

host::DosError openError(int err, const std::filesystem::path& path) {
  if (err == ENOENT) {
    return folderExists(path) ? host::DosError::FileNotFound : host::DosError::PathNotFound;
  }
  return host::fromErrno(err);
}

host::DosError ioError(int err) {
  host::DosError error = host::fromErrno(err);
  return error == host::DosError::None ? host::DosError::DiskFull : error;
}

std::filesystem::path mapPath(std::string_view dosPath) {
  if (dosPath.empty()) fatalStop(host::DosError::BadFileName);
  host::HostPath mapped = host::processDrives().toHost(dosPath);
  if (mapped.error != host::DosError::None) fatalStop(mapped.error);
  return mapped.path;
}

void reset() noexcept {
  if (channel().in.fd() >= 0) ::close(channel().in.fd());
  if (channel().out.original >= 0) ::close(channel().out.original);
  channel().mode = Mode::Closed;
  channel().in = launch::ListInput{};
  channel().inStamp = {};
  channel().out = OutputFile{};
}

}  // namespace channel_parts

using namespace channel_parts;
using host::DosError;
namespace fs = std::filesystem;

namespace {

[[noreturn]] void readFailed(int err) { fatalStop(ioError(err)); }

}  // namespace

void openInput(std::string_view path) {
  requireClosed();
  const fs::path hostPath = mapPath(path);
  // Opened without waiting, so that a FIFO or a device is refused at once instead of waited on.
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    const DosError error = openError(err, hostPath);
    // A failure the table has no other name for reads as a file that is not there.
    fatalStop(error == DosError::DeviceIOError && err != EIO ? DosError::FileNotFound : error);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fatalStop(DosError::PathFileAccessError);
  }
  channel().mode = Mode::Input;
  channel().in = launch::ListInput(fd, readFailed, st.st_size);
  channel().inStamp = os::stampOf(st);
}

bool atEnd() {
  requireMode(Mode::Input);
  return channel().in.peekAt(0) < 0;
}

std::string readField() {
  requireMode(Mode::Input);
  launch::FieldCursor<launch::ListInput> cursor{channel().in};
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

std::int64_t fileSize(std::string_view path) {
  if (path.empty()) fatalStop(host::DosError::BadFileName);
  struct stat st {};
  bool looked = false;
  const host::HostPath mapped = host::processDrives().toHost(path, st, looked);
  if (mapped.error != host::DosError::None) fatalStop(mapped.error);
  if ((!looked && ::stat(mapped.path.c_str(), &st) != 0) || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

void removeFile(std::string_view path) {
  const fs::path hostPath = mapPath(path);
  if (::unlink(hostPath.c_str()) != 0 && errno != ENOENT) fatalStop(openError(errno, hostPath));
}

void closeFile() {
  if (channel().mode == Mode::Input) {
    reset();
    return;
  }
  requireMode(Mode::Output);
  finishOutput(false);
}

void closeOpenFile() {
  if (channel().mode != Mode::Closed) closeFile();
  syncDeferredFolder();
}

void discardOpenFile() noexcept {
  if (channel().mode == Mode::Output) os::abandonReplacement(channel().out.replacement);
  reset();
  unlockSaves();
  syncDeferredFolder();
}

}  // namespace tv

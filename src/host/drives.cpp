#include "host/drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "host/drive_parts.h"
#include "host/text.h"
#include "os/folder_listings.h"
#include "os/passwd.h"

// The drives' links and the current drive and folders, and the host paths as text that the drive
// rooms share (drive_parts.h).
namespace tv::host {

namespace fs = std::filesystem;

namespace drive_parts {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool entryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void append(std::string& path, std::string_view name) {
  if (path != "/") path += '/';
  path += name;
}

std::string joined(const std::string& folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path = folder;
  append(path, name);
  return path;
}

bool sameEntry(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

fs::path withoutTrailingSeparator(fs::path path) {
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

std::string realPlace(const std::string& folder) {
  if (folder == "/") return folder;
  // Opened only to be named (no stream, whose buffer of 32 KB would be made for nothing).
  if (const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    std::array<char, 4096> target{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    ::close(fd);
    if (length > 0 && static_cast<std::size_t>(length) < target.size() && target[0] == '/') {
      const std::string_view text(target.data(), static_cast<std::size_t>(length));
      if (!text.ends_with(" (deleted)")) return std::string(text);
    }
  }
  std::error_code ec;
  fs::path real = fs::weakly_canonical(folder, ec);
  return ec ? std::string() : withoutTrailingSeparator(real).native();
}

bool holdsPath(std::string_view folder, std::string_view path) {
  if (folder == "/") return path.starts_with('/');
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace drive_parts

std::string absoluteNormalPath(std::string_view path, std::error_code& error) {
  error.clear();
  if (path.empty()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  std::string normal = "/";
  const auto add = [&normal](std::string_view text) {
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('/', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view part = text.substr(start, end - start);
      start = end + 1;
      if (part == "..") {
        normal.erase(std::max<std::size_t>(normal.rfind('/'), 1));  // at the root, stays there
      } else if (!part.empty() && part != ".") {
        if (normal.size() > 1) normal += '/';
        normal += part;
      }
    }
  };
  if (path.front() != '/') {
    const fs::path here = fs::current_path(error);
    if (error) return {};
    add(here.native());
  }
  add(path);
  return normal;
}

bool isAbsoluteDosPath(std::string_view text) {
  return text.size() >= 3 && drive_parts::isLetter(text[0]) && text[1] == ':' && text[2] == '\\';
}

using namespace drive_parts;

fs::path Drives::defaultPrefix() {
  if (const char* prefix = std::getenv(std::string(kPrefixVariable).c_str());
      prefix != nullptr && *prefix != '\0') {
    return prefix;
  }
  fs::path home = "/";
  if (const char* named = std::getenv("HOME"); named != nullptr && *named != '\0') {
    home = named;
  } else if (std::optional<fs::path> own = os::homeFromPasswd(::getuid(), os::kPasswdFile)) {
    home = std::move(*own);
  }
  return home / kDefaultPrefixName;
}

Drives::Drives(fs::path prefix) : listings_(std::make_shared<os::FolderListings>()) {
  std::error_code ec;
  std::string absolute = absoluteNormalPath(prefix.native(), ec);
  prefix_ =
      ec ? withoutTrailingSeparator(prefix.lexically_normal()) : fs::path(std::move(absolute));
  devicesFolder_ = (prefix_ / kDevicesFolderName).native();
  if (const char* text = std::getenv(std::string(kRunDrivesVariable).c_str())) {
    runDrives_ = decodeRunDrives(text);
  }
  if (const char* batch = std::getenv(std::string(kRunBatchVariable).c_str());
      batch != nullptr && *batch != '\0') {
    runBatch_ = batch;
  }
  fs::path cwd = fs::current_path(ec);
  if (ec) return;
  // Which drive holds it is worked out when first asked for, on the reading of the drives of
  // what asks (tv's words read the same links); its DOS name costs a directory read, so that
  // waits until it is asked for in turn (a batch that starts with "C:" never asks).
  unplacedFolder_ = std::move(cwd);
}

void Drives::place() const {
  if (!unplacedFolder_) return;
  fs::path cwd = std::move(*unplacedFolder_);
  unplacedFolder_.reset();
  const Placement placed = placement(cwd.native());
  if (placed.drive == 0) return;
  currentDrive_ = placed.drive;
  startDrive_ = placed.drive;
  startFolder_ = std::move(cwd);
}

Drives::Placement Drives::placement(const std::string& hostPath) const {
  std::error_code ec;
  const std::string absolute = absoluteNormalPath(hostPath, ec);
  if (ec) return {};

  // A drive folder reached through a link (a prefix in a linked home) still owns the paths
  // below its real location, so both spellings of every folder count.
  struct Candidate {
    char letter;
    std::string folder;
  };
  std::vector<Candidate> candidates;
  for (const char letter : driveLetters()) {
    std::string folder = driveFolderText(letter);
    if (folder.empty()) continue;
    auto known = realFolders_.find(folder);
    if (known == realFolders_.end()) {
      known = realFolders_.emplace(folder, realPlace(folder)).first;
    }
    const std::string& real = known->second;
    const bool elsewhere = !real.empty() && real != folder;
    candidates.push_back({letter, std::move(folder)});
    if (elsewhere) candidates.push_back({letter, real});
  }
  // Of the folders that hold the path, the longest is the deepest.
  auto bestFor = [&](const std::string& path) -> const Candidate* {
    const Candidate* best = nullptr;
    for (const Candidate& candidate : candidates) {
      if (holdsPath(candidate.folder, path) &&
          (best == nullptr || candidate.folder.size() > best->folder.size())) {
        best = &candidate;
      }
    }
    return best;
  };

  std::string path = absolute;
  const Candidate* best = bestFor(path);
  if (best == nullptr) {
    fs::path real = fs::weakly_canonical(absolute, ec);
    if (ec) return {};
    path = withoutTrailingSeparator(std::move(real)).native();
    best = bestFor(path);
    if (best == nullptr) return {};
  }
  return {best->letter, best->folder, std::move(path)};
}

void Drives::setCurrentDirectory(char drive, std::string directory) {
  if (drive == startDrive_) startFolder_.clear();
  currentDirs_[drive] = std::move(directory);
}

fs::path Drives::driveFolder(char letter) const {
  std::string folder = driveFolderText(letter);
  return folder.empty() ? fs::path() : fs::path(std::move(folder));
}

std::string Drives::driveFolderText(char letter) const {
  if (!isLetter(letter)) return {};
  for (const RunDrive& drive : runDrives_) {
    if (drive.letter == upperAscii(letter)) return drive.folder.native();
  }
  if (reading_.depth == 0) return linkedFolder(letter);
  auto known = reading_.folders.find(upperAscii(letter));
  if (known == reading_.folders.end()) {
    known = reading_.folders.emplace(upperAscii(letter), linkedFolder(letter)).first;
  }
  return known->second;
}

std::string Drives::linkedFolder(char letter) const {
  // Read as the links stand now, on every use outside an operation (OneReading); only the making
  // of the path from a link's text is kept, for as long as the link holds the same text.
  std::string link = devicesFolder_ + "/x:";
  const std::size_t at = link.size() - 2;
  for (char spelling : {static_cast<char>(upperAscii(letter) - 'A' + 'a'), upperAscii(letter)}) {
    link[at] = spelling;
    std::array<char, 4096> target;  // filled as far as the link's text goes
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length > 0 && static_cast<std::size_t>(length) < target.size()) {
      const std::string_view text(target.data(), static_cast<std::size_t>(length));
      LinkFolder& known = linkFolders_[spelling];
      if (known.target != text) {
        std::string folder(text);
        if (folder.front() != '/') folder = joined(devicesFolder_, text);
        std::error_code ec;
        std::string normal = absoluteNormalPath(folder, ec);
        // A prefix that could not be made absolute leaves its links' folders as they are.
        if (ec) normal = withoutTrailingSeparator(fs::path(folder).lexically_normal()).native();
        known.target = std::string(text);
        known.folder = std::move(normal);
      }
      return known.folder;
    }
    if (length < 0 && errno == EINVAL) {  // there, but not a link: a folder serves as it is
      struct stat st {};
      if (::lstat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return link;
    }
  }
  return {};
}

std::string Drives::driveLetters() const {
  std::string letters;
  for (const RunDrive& drive : runDrives_) letters.push_back(drive.letter);
  for (const char letter : linkedLetters()) {
    if (letters.find(letter) == std::string::npos) letters.push_back(letter);
  }
  std::sort(letters.begin(), letters.end());
  return letters;
}

std::string Drives::linkedLetters() const {
  if (reading_.depth > 0 && reading_.letters) return *reading_.letters;
  // One read of the folder rather than a look for each of the 52 spellings of a drive.
  std::string letters;
  const std::shared_ptr<const os::FolderListings::Names> names = listings_->names(devicesFolder_);
  if (names) {
    for (const std::string_view name : *names) {
      if (name.size() == 2 && name[1] == ':' && isLetter(name[0])) {
        const char letter = upperAscii(name[0]);
        if (letters.find(letter) == std::string::npos) letters.push_back(letter);
      }
    }
  }
  if (reading_.depth > 0) reading_.letters = letters;
  return letters;
}

std::string Drives::currentDirectory(char letter) const {
  place();
  const char drive = upperAscii(letter);
  if (drive == startDrive_ && !startFolder_.empty()) {
    // Named now, as a new Drives would name it; a folder without a DOS name is the drive's root.
    const std::string here = toDos(startFolder_);
    startFolder_.clear();
    if (here.size() >= 2 && here[0] == drive) currentDirs_[drive] = here.substr(2);
  }
  auto found = currentDirs_.find(drive);
  return found == currentDirs_.end() ? "\\" : found->second;
}

char Drives::freeDriveLetter(std::string_view alsoTaken) const {
  const std::string taken = driveLetters();
  for (char letter = 'Y'; letter >= 'A'; --letter) {
    if (taken.find(letter) == std::string::npos &&
        std::none_of(alsoTaken.begin(), alsoTaken.end(),
                     [&](char c) { return upperAscii(c) == letter; })) {
      return letter;
    }
  }
  return 0;
}

DosError Drives::changeDirectory(std::string_view dosPath) {
  place();
  struct stat st {};
  bool looked = false;
  const Resolved resolved = resolve(*this, *listings_, dosPath, &st, &looked);
  if (resolved.error != DosError::None) return resolved.error;
  if (!looked && ::stat(resolved.host.c_str(), &st) != 0) return directoryError(errno);
  if (!S_ISDIR(st.st_mode)) return DosError::PathNotFound;
  if (::access(resolved.host.c_str(), X_OK) != 0) return directoryError(errno);
  if (resolved.drive == currentDrive_ && ::chdir(resolved.host.c_str()) != 0) {
    return directoryError(errno);
  }
  setCurrentDirectory(resolved.drive, joinDos(resolved.dosComponents));
  return DosError::None;
}

void Drives::forgetOtherDirectories() {
  place();
  if (startDrive_ != currentDrive_) startFolder_.clear();
  for (auto entry = currentDirs_.begin(); entry != currentDirs_.end();) {
    entry = entry->first == currentDrive_ ? std::next(entry) : currentDirs_.erase(entry);
  }
}

DosError Drives::changeDrive(char letter) {
  place();
  if (!isLetter(letter)) return DosError::InvalidDrive;
  const char drive = upperAscii(letter);
  const std::string folder = driveFolderText(drive);
  if (folder.empty()) return DosError::InvalidDrive;
  // Back to the folder it started in, not yet named: no need to name it for that.
  if (drive == startDrive_ && !startFolder_.empty() && ::chdir(startFolder_.c_str()) == 0) {
    currentDrive_ = drive;
    return DosError::None;
  }
  // Its directory, on the same reading of its link.
  Wanted wanted = wantedOf(*this, drive, {});
  Resolved resolved;
  resolved.error = wanted.error;
  if (wanted.error == DosError::None) {
    resolved = resolveIn(*listings_, folder, std::move(wanted));
  }
  if (resolved.error == DosError::None && ::chdir(resolved.host.c_str()) == 0) {
    setCurrentDirectory(drive, joinDos(resolved.dosComponents));
  } else if (::chdir(folder.c_str()) == 0) {
    // The drive's directory has gone away meanwhile: DOS would be at its root.
    setCurrentDirectory(drive, "\\");
  } else {
    return DosError::InvalidDrive;
  }
  currentDrive_ = drive;
  return DosError::None;
}

}  // namespace tv::host

#include "host/drives.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/text.h"

namespace tv::host {

namespace fs = std::filesystem;

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters that no DOS file name can hold.
bool validComponent(std::string_view name) {
  constexpr std::string_view kForbidden = "\"*+,/:;<=>?[\\]|";
  return std::none_of(name.begin(), name.end(), [&](char c) {
    return static_cast<unsigned char>(c) < 32 || kForbidden.find(c) != std::string_view::npos;
  });
}

bool entryExists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The name under which `wanted` stands in `folder`: itself when it exists as spelled, else the
// first case-insensitive match in byte order; nothing when there is none.
std::optional<std::string> matchInFolder(const fs::path& folder, const std::string& wanted) {
  if (entryExists(folder / wanted)) return wanted;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !sameIgnoringCase(name, wanted)) continue;
    if (!best || name < *best) best = std::string(name);
  }
  ::closedir(dir);
  return best;
}

fs::path withoutTrailingSeparator(fs::path path) {
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// How many leading components `folder` shares with `path` when it is a prefix of it; -1 when
// it is not.
int prefixLength(const fs::path& folder, const fs::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  int length = 0;
  for (; f != folder.end(); ++f, ++p, ++length) {
    if (p == path.end() || *f != *p) return -1;
  }
  return length;
}

struct Resolved {
  char drive = 'C';
  std::vector<std::string> components;  // below the drive's folder, as on disk where they exist
  fs::path host;
  DosError error = DosError::None;
};

void splitInto(std::string_view text, std::vector<std::string>& parts, bool& badName) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\\', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    if (part.empty() || part == ".") {
      // "C:\UTIL\" and "A\\B" name the same folder as "C:\UTIL" and "A\B".
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();  // at the root ".." stays there, as in DOS
    } else if (!validComponent(part)) {
      badName = true;
      return;
    } else {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
}

Resolved resolve(const Drives& drives, std::string_view dosPath) {
  Resolved result;
  result.drive = drives.currentDrive();
  if (dosPath.size() >= 2 && isLetter(dosPath[0]) && dosPath[1] == ':') {
    result.drive = upperAscii(dosPath[0]);
    dosPath.remove_prefix(2);
  }
  fs::path folder = drives.driveFolder(result.drive);
  if (folder.empty()) {
    result.error = DosError::InvalidDrive;
    return result;
  }
  std::vector<std::string> wanted;
  bool badName = false;
  if (dosPath.empty() || dosPath.front() != '\\') {
    splitInto(drives.currentDirectory(result.drive), wanted, badName);
  }
  splitInto(dosPath, wanted, badName);
  if (badName) {
    result.error = DosError::BadFileName;
    return result;
  }
  fs::path host = folder;
  bool onDisk = true;
  for (const std::string& name : wanted) {
    std::optional<std::string> found = onDisk ? matchInFolder(host, name) : std::nullopt;
    onDisk = found.has_value();
    result.components.push_back(found ? *found : name);
    host /= result.components.back();
  }
  result.host = host;
  return result;
}

std::string joinDos(const std::vector<std::string>& components) {
  std::string text;
  for (const std::string& name : components) text += "\\" + name;
  return text.empty() ? "\\" : text;
}

DosError directoryError(int err) {
  return (err == ENOENT || err == ENOTDIR) ? DosError::PathNotFound : fromErrno(err);
}

}  // namespace

fs::path Drives::defaultPrefix() {
  if (const char* prefix = std::getenv("TAVELORN_PREFIX"); prefix != nullptr && *prefix != '\0') {
    return prefix;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home) / ".tavelorn";
  }
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
    return fs::path(user->pw_dir) / ".tavelorn";
  }
  return fs::path("/") / ".tavelorn";
}

Drives::Drives(fs::path prefix) {
  std::error_code ec;
  fs::path absolute = fs::absolute(prefix, ec);
  prefix_ = withoutTrailingSeparator((ec ? prefix : absolute).lexically_normal());
  fs::path cwd = fs::current_path(ec);
  std::string here = ec ? std::string() : toDos(cwd);
  if (!here.empty()) {
    currentDrive_ = here[0];
    currentDirs_[currentDrive_] = here.substr(2);
  }
}

fs::path Drives::driveFolder(char letter) const {
  if (!isLetter(letter)) return {};
  const fs::path devices = prefix_ / "dosdevices";
  for (char spelling : {static_cast<char>(upperAscii(letter) - 'A' + 'a'), upperAscii(letter)}) {
    const fs::path link = devices / std::string{spelling, ':'};
    std::error_code ec;
    fs::file_status status = fs::symlink_status(link, ec);
    if (ec) continue;
    if (fs::is_symlink(status)) {
      fs::path target = fs::read_symlink(link, ec);
      if (ec || target.empty()) continue;
      if (target.is_relative()) target = devices / target;
      return withoutTrailingSeparator(target.lexically_normal());
    }
    if (fs::is_directory(status)) return link;
  }
  return {};
}

std::string Drives::currentDirectory(char letter) const {
  auto found = currentDirs_.find(upperAscii(letter));
  return found == currentDirs_.end() ? "\\" : found->second;
}

HostPath Drives::toHost(std::string_view dosPath) const {
  Resolved resolved = resolve(*this, dosPath);
  if (resolved.error != DosError::None) return {{}, resolved.error};
  return {resolved.host, DosError::None};
}

std::string Drives::toDos(const fs::path& hostPath) const {
  std::error_code ec;
  fs::path absolute = hostPath.is_absolute() ? hostPath : fs::absolute(hostPath, ec);
  if (ec) return {};
  absolute = withoutTrailingSeparator(absolute.lexically_normal());

  // A drive folder reached through a link (a prefix in a linked home) still owns the paths
  // below its real location, so both spellings of every folder count.
  struct Candidate {
    char letter;
    fs::path folder;
  };
  std::vector<Candidate> candidates;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    fs::path folder = driveFolder(letter);
    if (folder.empty()) continue;
    candidates.push_back({letter, folder});
    fs::path real = fs::weakly_canonical(folder, ec);
    if (!ec && real != folder) candidates.push_back({letter, withoutTrailingSeparator(real)});
  }

  auto mapBack = [&](const fs::path& path) -> std::string {
    const Candidate* best = nullptr;
    int bestLength = -1;
    for (const Candidate& candidate : candidates) {
      int length = prefixLength(candidate.folder, path);
      if (length > bestLength) {
        bestLength = length;
        best = &candidate;
      }
    }
    if (best == nullptr) return {};
    std::string text{best->letter, ':'};
    std::vector<std::string> components;
    for (const fs::path& part : path.lexically_relative(best->folder)) {
      if (part != ".") components.push_back(part.string());
    }
    return text + joinDos(components);
  };

  std::string dos = mapBack(absolute);
  if (dos.empty()) {
    fs::path real = fs::weakly_canonical(absolute, ec);
    if (!ec) dos = mapBack(withoutTrailingSeparator(real));
  }
  return dos;
}

DosError Drives::changeDirectory(std::string_view dosPath) {
  Resolved resolved = resolve(*this, dosPath);
  if (resolved.error != DosError::None) return resolved.error;
  struct stat st {};
  if (::stat(resolved.host.c_str(), &st) != 0) return directoryError(errno);
  if (!S_ISDIR(st.st_mode)) return DosError::PathNotFound;
  if (::access(resolved.host.c_str(), X_OK) != 0) return directoryError(errno);
  if (resolved.drive == currentDrive_ && ::chdir(resolved.host.c_str()) != 0) {
    return directoryError(errno);
  }
  currentDirs_[resolved.drive] = joinDos(resolved.components);
  return DosError::None;
}

DosError Drives::changeDrive(char letter) {
  if (!isLetter(letter)) return DosError::InvalidDrive;
  const char drive = upperAscii(letter);
  const fs::path folder = driveFolder(drive);
  if (folder.empty()) return DosError::InvalidDrive;
  Resolved resolved = resolve(*this, std::string{drive, ':'});
  if (resolved.error == DosError::None && ::chdir(resolved.host.c_str()) == 0) {
    currentDirs_[drive] = joinDos(resolved.components);
  } else if (::chdir(folder.c_str()) == 0) {
    // The drive's directory has gone away meanwhile: DOS would be at its root.
    currentDirs_[drive] = "\\";
  } else {
    return DosError::InvalidDrive;
  }
  currentDrive_ = drive;
  return DosError::None;
}

bool isAbsoluteDosPath(std::string_view text) {
  return text.size() >= 3 && isLetter(text[0]) && text[1] == ':' && text[2] == '\\';
}

namespace {
Drives& processDrivesSlot(bool rebuild) {
  static Drives drives{Drives::defaultPrefix()};
  static bool fresh = true;
  if (rebuild && !fresh) drives = Drives(Drives::defaultPrefix());
  fresh = false;
  return drives;
}
}  // namespace

Drives& processDrives() { return processDrivesSlot(false); }

Drives& resetProcessDrives() { return processDrivesSlot(true); }

}  // namespace tv::host

#include "host/drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "host/home.h"
#include "host/host_names.h"
#include "host/text.h"
#include "os/folder_listings.h"

namespace tv::host {

namespace fs = std::filesystem;

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool entryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// `name` in `folder`, as text.
// `name` added to `path`, a folder as text.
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

struct Match {
  std::string name;      // as on disk
  bool byAlias = false;  // found through its alias, not its own spelling
};

// The entry of `folder` that `wanted` names: itself when it exists as spelled, else the first
// case-insensitive match in byte order, else the one entry whose alias it is; nothing when there
// is none (or when two entries share that alias). The folder is listed only when neither the
// name as spelled nor its spelling in capitals is there; `missing` says both are known not to be.
std::optional<Match> matchInFolder(os::FolderListings& listings, const std::string& folder,
                                   const std::string& wanted, bool missing = false) {
  if (!missing) {
    if (entryExists(joined(folder, wanted))) return Match{wanted, false};
    // Of a name's case twins, the one in capitals comes first in byte order (at the first
    // letter where two twins differ, its capital sorts first): when it is there, it matches.
    if (std::string upper = upperCased(wanted);
        upper != wanted && entryExists(joined(folder, upper))) {
      return Match{std::move(upper), false};
    }
  }
  const std::shared_ptr<const os::FolderListings::Names> names = listings.names(folder);
  if (!names) return std::nullopt;
  // Every alias holds a "~" and nothing a DOS word cannot carry.
  const bool mayBeAlias = wanted.find('~') != std::string::npos && carriableName(wanted);
  const std::string alias = mayBeAlias ? upperCased(wanted) : std::string();
  std::optional<std::string_view> first;  // the first case-insensitive match in byte order
  std::string_view aliased;
  int aliasCount = 0;
  for (const std::string_view name : *names) {
    if (sameIgnoringCase(name, wanted)) {
      if (!first || name < *first) first = name;
    } else if (!first && mayBeAlias && hasAlias(name, alias)) {
      ++aliasCount;
      aliased = name;
    }
  }
  if (first) return Match{std::string(*first), false};
  if (aliasCount == 1) return Match{std::string(aliased), true};
  return std::nullopt;
}

bool hasLetter(std::string_view name) { return std::any_of(name.begin(), name.end(), isLetter); }

// Whether `other`, another entry of the folder, takes `alias` (as its name or as its alias).
bool takesAlias(std::string_view other, std::string_view alias) {
  return sameIgnoringCase(other, alias) || hasAlias(other, alias);
}

bool aliasFree(const os::FolderListings::Names& names, const std::string& name,
               const std::string& alias) {
  return std::none_of(names.begin(), names.end(), [&](std::string_view other) {
    return other != name && takesAlias(other, alias);
  });
}

bool sameEntry(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Both DOS names of `name` in `folder`, and whether they lead back to it. `onDisk` says whether
// `folder` exists; it is left saying whether `folder/name` does. A name that no twin can beat
// (no letters, or all capitals and there), or any name of a mapped word, is looked up with its
// spelling in capitals, and whether its alias is free waits until it is asked; any other needs
// the folder's listing, which answers everything.
DosName nameInFolder(const std::shared_ptr<os::FolderListings>& listings, const std::string& folder,
                     const std::string& name, bool& onDisk, Drives::Finder finder) {
  DosName result;
  result.plain = name;
  result.alias = dosAlias(name);
  const bool carriable = carriableName(name);
  if (!onDisk) {
    result.plainFits = carriable;
    result.aliasFits = true;
    return result;
  }
  const auto laterAliasFits = [&] {
    return LaterAnswer([listings, folder, name, alias = result.alias] {
      const std::shared_ptr<const os::FolderListings::Names> names = listings->names(folder);
      return !names || aliasFree(*names, name, alias);
    });
  };
  const std::string upper = upperCased(name);
  if (carriable && (upper == name || !hasLetter(name))) {
    const bool exists = entryExists(joined(folder, name));
    if (exists || !hasLetter(name)) {
      onDisk = exists;
      result.plainFits = true;
      result.aliasFits = laterAliasFits();
      return result;
    }
  }
  if (finder == Drives::Finder::MappedWord) {
    struct stat own {};
    struct stat capitals {};
    const bool exists = ::lstat(joined(folder, name).c_str(), &own) == 0;
    // Where the file system ignores case, the spelling in capitals is the entry itself.
    const bool capitalsTwin = upper != name &&
                              ::lstat(joined(folder, upper).c_str(), &capitals) == 0 &&
                              !(exists && sameEntry(own, capitals));
    onDisk = exists;
    result.plainFits = carriable && !capitalsTwin;
    result.aliasFits = laterAliasFits();
    return result;
  }

  const std::shared_ptr<const os::FolderListings::Names> names = listings->names(folder);
  if (!names) {
    // A folder that may be passed but not listed: only the name itself can be checked.
    onDisk = entryExists(joined(folder, name));
    result.plainFits = carriable;
    result.aliasFits = true;
    return result;
  }
  const bool exists = std::find(names->begin(), names->end(), name) != names->end();
  bool upperIsAnother = false;  // resolving the upper-cased spelling finds that entry exactly
  bool earlierTwin = false;     // a case twin before it in byte order wins the case-blind match
  bool anyTwin = false;
  for (const std::string_view other : *names) {
    if (other == name || !sameIgnoringCase(other, name)) continue;
    anyTwin = true;
    if (other == upper) upperIsAnother = true;
    if (other < name) earlierTwin = true;
  }
  onDisk = exists;
  result.plainFits = carriable && (exists ? !upperIsAnother && !earlierTwin : !anyTwin);
  // Mostly never asked (the plain name fits): answered from this listing when it is.
  result.aliasFits =
      LaterAnswer([names, name, alias = result.alias] { return aliasFree(*names, name, alias); });
  return result;
}

fs::path withoutTrailingSeparator(fs::path path) {
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// Where a folder really is, links resolved: asked of the kernel for the folder as a whole where
// it can tell, rather than by reading every component on the way as a link; empty when it
// cannot be found.
std::string realPlace(const std::string& folder) {
  if (folder == "/") return folder;
  if (DIR* dir = ::opendir(folder.c_str())) {
    std::array<char, 4096> target{};
    const std::string link = "/proc/self/fd/" + std::to_string(::dirfd(dir));
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    ::closedir(dir);
    if (length > 0 && static_cast<std::size_t>(length) < target.size() && target[0] == '/') {
      const std::string_view text(target.data(), static_cast<std::size_t>(length));
      if (!text.ends_with(" (deleted)")) return std::string(text);
    }
  }
  std::error_code ec;
  fs::path real = fs::weakly_canonical(folder, ec);
  return ec ? std::string() : withoutTrailingSeparator(real).native();
}

// Whether `folder` holds `path` (or is it); both absolute and normal.
bool holdsPath(std::string_view folder, std::string_view path) {
  if (folder == "/") return path.starts_with('/');
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

struct Resolved {
  char drive = 'C';
  std::vector<std::string> components;  // below the drive's folder, as on disk where they exist
  // The same as DOS names: as on disk when reached by their own spelling, else the alias given.
  std::vector<std::string> dosComponents;
  fs::path host;
  std::string folder;               // the drive's folder, as its link read for this path
  std::vector<std::string> wanted;  // the components as given
  bool onDisk = true;               // whether the whole path exists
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
    } else if (!validDosComponent(part)) {
      badName = true;
      return;
    } else {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
}

// A DOS path taken apart: its drive, and its components below the drive's root.
struct Wanted {
  char drive = 'C';
  std::vector<std::string> components;
  DosError error = DosError::None;
};

// The drive a DOS path names (the current one when it names none); `dosPath` is left without it.
char driveOf(const Drives& drives, std::string_view& dosPath) {
  if (dosPath.size() >= 2 && isLetter(dosPath[0]) && dosPath[1] == ':') {
    const char drive = upperAscii(dosPath[0]);
    dosPath.remove_prefix(2);
    return drive;
  }
  return drives.currentDrive();
}

// The components of `dosPath`, a path on `drive` without its drive.
Wanted wantedOf(const Drives& drives, char drive, std::string_view dosPath) {
  Wanted result;
  result.drive = drive;
  bool badName = false;
  if (dosPath.empty() || dosPath.front() != '\\') {
    splitInto(drives.currentDirectory(result.drive), result.components, badName);
  }
  splitInto(dosPath, result.components, badName);
  if (badName) result.error = DosError::BadFileName;
  return result;
}

// `wanted` resolved below `folder`, the folder of its drive. With `followed`, the whole path is
// first looked at through its links, as a caller that needs that look anyway would, and
// `followed` is left holding what it found (or not, when `hasFollowed` is left false).
Resolved resolveIn(os::FolderListings& listings, const std::string& folder, Wanted wanted,
                   struct stat* followed = nullptr, bool* hasFollowed = nullptr) {
  Resolved result;
  result.drive = wanted.drive;
  result.folder = folder;
  // Most paths are spelled as on disk. Every component on the way to an entry that is there as
  // spelled is there as spelled: one look at the whole path answers for all of them, and one at
  // its folder for all but the last.
  std::string whole = folder;  // joined as text: a drive folder ends in no separator
  std::size_t folderLength = whole.size();
  for (const std::string& name : wanted.components) {
    folderLength = whole.size();
    append(whole, name);
  }
  const std::size_t count = wanted.components.size();
  std::size_t exact = 0;                      // leading components there as spelled
  std::optional<std::string> lastInCapitals;  // the last one's match, found by its capitals
  if (hasFollowed != nullptr) *hasFollowed = false;
  if (count > 0 && followed != nullptr && ::stat(whole.c_str(), followed) == 0) {
    *hasFollowed = true;
    exact = count;
  } else if (count > 0 && entryExists(whole)) {
    exact = count;
  } else if (count > 0) {
    // A last name spelled in another case than its file's (a new list's ".dat") is most often
    // found by its capitals (see matchInFolder), which answer for the folder's path too.
    const std::string& last = wanted.components.back();
    std::string upper = upperCased(last);
    const std::string folderText = whole.substr(0, folderLength);
    if (upper != last && entryExists(joined(folderText, upper))) {
      exact = count - 1;
      lastInCapitals = std::move(upper);
    } else if (count > 1 && entryExists(folderText)) {
      exact = count - 1;
    }
  }
  if (exact == count) {
    result.components = wanted.components;
    result.dosComponents = wanted.components;
    result.host = std::move(whole);
    result.wanted = std::move(wanted.components);
    return result;
  }
  std::string host = folder;
  bool onDisk = true;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = wanted.components[i];
    std::optional<Match> found;
    if (i < exact) {
      found = Match{name, false};
    } else if (lastInCapitals) {
      found = Match{*lastInCapitals, false};
    } else if (onDisk) {
      // The looks at the whole path were the last component's own when all before it matched.
      found = matchInFolder(listings, host, name, i + 1 == count && exact + 1 == count);
    }
    onDisk = found.has_value();
    result.components.push_back(found ? found->name : name);
    result.dosComponents.push_back(found && !found->byAlias ? found->name : name);
    append(host, result.components.back());
  }
  result.host = std::move(host);
  result.wanted = std::move(wanted.components);
  result.onDisk = onDisk;
  return result;
}

Resolved resolve(const Drives& drives, os::FolderListings& listings, std::string_view dosPath,
                 struct stat* followed = nullptr, bool* hasFollowed = nullptr) {
  if (hasFollowed != nullptr) *hasFollowed = false;
  Resolved result;
  result.drive = driveOf(drives, dosPath);
  const std::string folder = drives.driveFolderText(result.drive);
  if (folder.empty()) {
    result.error = DosError::InvalidDrive;
    return result;
  }
  Wanted wanted = wantedOf(drives, result.drive, dosPath);
  if (wanted.error != DosError::None) {
    result.error = wanted.error;
    return result;
  }
  return resolveIn(listings, folder, std::move(wanted), followed, hasFollowed);
}

// Whether a resolved DOS path names the entry that C:\Tavelorn\TV.Bat does; compared without
// regard to case while neither exists, as a new file's spelling is.
bool namesLaunchBatch(const Drives& drives, os::FolderListings& listings,
                      const Resolved& resolved) {
  // Only a path of the batch's shape is worth resolving the batch's own path for.
  const std::string_view fileName = kLaunchBatchPath.substr(kHomeFolder.size() + 1);
  if (resolved.drive != 'C' || resolved.components.size() != 2) return false;
  const std::string& last = resolved.dosComponents.back();
  if (!sameIgnoringCase(resolved.components.back(), fileName) &&
      last.find('~') == std::string::npos) {
    return false;
  }
  // Resolved on the same reading of the drive's link; spelled as the batch's path is, it is that
  // path.
  std::string_view batchPath = kLaunchBatchPath;
  const char drive = driveOf(drives, batchPath);
  Wanted wanted = wantedOf(drives, drive, batchPath);
  if (wanted.components == resolved.wanted) return true;
  const Resolved batch = resolveIn(listings, resolved.folder, std::move(wanted));
  if (resolved.onDisk || batch.onDisk) return resolved.host == batch.host;
  return sameIgnoringCase(resolved.host.native(), batch.host.native());
}

std::string joinDos(const std::vector<std::string>& components) {
  std::string text;
  for (const std::string& name : components) text += "\\" + name;
  return text.empty() ? "\\" : text;
}

DosError directoryError(int err) {
  return (err == ENOENT || err == ENOTDIR) ? DosError::PathNotFound : fromErrno(err);
}

// The home folder of `uid` from /etc/passwd. Read by hand rather than through getpwuid, which a
// statically linked program cannot use without the shared name-service libraries.
std::optional<fs::path> homeFromPasswd(uid_t uid) {
  std::ifstream passwd("/etc/passwd");
  const std::string wanted = std::to_string(uid);
  for (std::string line; std::getline(passwd, line);) {
    // name:password:uid:gid:gecos:home:shell
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    for (std::size_t cut; (cut = rest.find(':')) != std::string_view::npos;) {
      fields.push_back(rest.substr(0, cut));
      rest.remove_prefix(cut + 1);
    }
    fields.push_back(rest);
    if (fields.size() >= 6 && fields[2] == wanted && !fields[5].empty()) return fs::path(fields[5]);
  }
  return std::nullopt;
}

}  // namespace

fs::path Drives::defaultPrefix() {
  if (const char* prefix = std::getenv("TAVELORN_PREFIX"); prefix != nullptr && *prefix != '\0') {
    return prefix;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home) / ".tavelorn";
  }
  if (const std::optional<fs::path> home = homeFromPasswd(::getuid())) return *home / ".tavelorn";
  return fs::path("/") / ".tavelorn";
}

Drives::Drives(fs::path prefix) : listings_(std::make_shared<os::FolderListings>()) {
  std::error_code ec;
  std::string absolute = absoluteNormalPath(prefix.native(), ec);
  prefix_ =
      ec ? withoutTrailingSeparator(prefix.lexically_normal()) : fs::path(std::move(absolute));
  devicesFolder_ = (prefix_ / "dosdevices").native();
  if (const char* text = std::getenv(std::string(kRunDrivesVariable).c_str())) {
    runDrives_ = decodeRunDrives(text);
  }
  if (const char* batch = std::getenv(std::string(kRunBatchVariable).c_str());
      batch != nullptr && *batch != '\0') {
    runBatch_ = batch;
  }
  fs::path cwd = fs::current_path(ec);
  if (ec) return;
  // Which drive holds it costs no directory read; its DOS name does, so that waits until it is
  // asked for (a batch that starts with "C:" never asks).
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

HostPath Drives::toSharedHost(std::string_view dosPath) const {
  Resolved resolved = resolve(*this, *listings_, dosPath);
  if (resolved.error != DosError::None) return {{}, resolved.error};
  return {resolved.host, DosError::None, resolved.onDisk};
}

HostPath Drives::toHost(std::string_view dosPath) const {
  if (std::optional<std::string> mapped = mappedHostPath(dosPath)) {
    if (!runBatch_.empty()) {
      // A word for the prefix's own batch (tv given that file) is still the run's copy here.
      struct stat word {};
      struct stat shared {};
      const HostPath prefixBatch = toSharedHost(kLaunchBatchPath);
      if (::stat(mapped->c_str(), &word) == 0 && ::stat(prefixBatch.path.c_str(), &shared) == 0 &&
          sameEntry(word, shared)) {
        return {runBatch_, DosError::None};
      }
    }
    return {fs::path(std::move(*mapped)), DosError::None};
  }
  Resolved resolved = resolve(*this, *listings_, dosPath);
  if (resolved.error != DosError::None) return {{}, resolved.error};
  if (!runBatch_.empty() && namesLaunchBatch(*this, *listings_, resolved))
    return {runBatch_, DosError::None};
  return {resolved.host, DosError::None, resolved.onDisk};
}

void Drives::addRunDrive(char letter, const fs::path& folder) {
  if (!isLetter(letter)) return;
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec);
  absolute = withoutTrailingSeparator((ec ? folder : absolute).lexically_normal());
  const char drive = upperAscii(letter);
  std::erase_if(runDrives_, [&](const RunDrive& known) { return known.letter == drive; });
  runDrives_.push_back({drive, std::move(absolute)});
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

std::string encodeRunDrives(const std::vector<RunDrive>& drives) {
  std::vector<HostName> pairs;
  for (const RunDrive& drive : drives) {
    pairs.push_back({std::string(1, drive.letter), drive.folder.native()});
  }
  return encodeHostNames(pairs);
}

std::vector<RunDrive> decodeRunDrives(std::string_view text) {
  std::vector<RunDrive> drives;
  for (const HostName& pair : decodeHostNames(text)) {
    if (pair.dosWord.size() != 1 || !isLetter(pair.dosWord[0]) || pair.hostPath[0] != '/') {
      continue;
    }
    const char letter = upperAscii(pair.dosWord[0]);
    if (std::any_of(drives.begin(), drives.end(),
                    [&](const RunDrive& known) { return known.letter == letter; })) {
      continue;
    }
    drives.push_back(
        {letter, withoutTrailingSeparator(fs::path(pair.hostPath).lexically_normal())});
  }
  return drives;
}

DosNames Drives::dosNames(const fs::path& hostPath, Finder finder) const {
  const Placement placed = placement(hostPath.native());
  if (placed.drive == 0) return {};
  DosNames names;
  names.drive = placed.drive;
  std::string folder = placed.folder;
  bool onDisk = true;
  // The path below the drive's folder, a name at a time; both are normal.
  const std::string_view below = std::string_view(placed.path).substr(placed.folder.size());
  for (std::size_t start = 0; start < below.size();) {
    std::size_t end = below.find('/', start);
    if (end == std::string_view::npos) end = below.size();
    const std::string name(below.substr(start, end - start));
    start = end + 1;
    if (name.empty()) continue;
    names.components.push_back(nameInFolder(listings_, folder, name, onDisk, finder));
    append(folder, name);
  }
  return names;
}

std::string Drives::toDos(const fs::path& hostPath) const {
  const DosNames names = dosNames(hostPath);
  if (names.drive == 0) return {};
  std::vector<std::string> components;
  for (const DosName& name : names.components) {
    if (name.chosen().empty()) return {};
    components.push_back(name.chosen());
  }
  return std::string{names.drive, ':'} + joinDos(components);
}

DosError Drives::changeDirectory(std::string_view dosPath) {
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
  if (startDrive_ != currentDrive_) startFolder_.clear();
  for (auto entry = currentDirs_.begin(); entry != currentDirs_.end();) {
    entry = entry->first == currentDrive_ ? std::next(entry) : currentDirs_.erase(entry);
  }
}

DosError Drives::changeDrive(char letter) {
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

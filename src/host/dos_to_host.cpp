#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/drive_parts.h"
#include "host/drives.h"
#include "host/text.h"
#include "os/folder_listings.h"

// DOS paths to host paths: each component matched as spelled, without regard to case, or by its
// alias.
namespace tv::host {

namespace fs = std::filesystem;

using namespace drive_parts;

namespace {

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

}  // namespace

namespace drive_parts {

char driveOf(const Drives& drives, std::string_view& dosPath) {
  if (dosPath.size() >= 2 && isLetter(dosPath[0]) && dosPath[1] == ':') {
    const char drive = upperAscii(dosPath[0]);
    dosPath.remove_prefix(2);
    return drive;
  }
  return drives.currentDrive();
}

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

Resolved resolveIn(os::FolderListings& listings, const std::string& folder, Wanted wanted,
                   struct stat* followed, bool* hasFollowed) {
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
  struct stat own {};
  if (count > 0 && followed != nullptr && ::lstat(whole.c_str(), &own) == 0) {
    // The entry's own status is what following it gives, unless it is a link: only a link is
    // looked at twice.
    exact = count;
    if (!S_ISLNK(own.st_mode)) {
      *followed = own;
      *hasFollowed = true;
    } else {
      *hasFollowed = ::stat(whole.c_str(), followed) == 0;
    }
  } else if (count > 0 && followed == nullptr && entryExists(whole)) {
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
                 struct stat* followed, bool* hasFollowed) {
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

std::string joinDos(const std::vector<std::string>& components) {
  std::string text;
  for (const std::string& name : components) text += "\\" + name;
  return text.empty() ? "\\" : text;
}

DosError directoryError(int err) {
  return (err == ENOENT || err == ENOTDIR) ? DosError::PathNotFound : fromErrno(err);
}

}  // namespace drive_parts

HostPath Drives::toSharedHost(std::string_view dosPath) const {
  Resolved resolved = resolve(*this, *listings_, dosPath);
  if (resolved.error != DosError::None) return {{}, resolved.error};
  return {fs::path(std::move(resolved.host)), DosError::None, resolved.onDisk};
}

}  // namespace tv::host

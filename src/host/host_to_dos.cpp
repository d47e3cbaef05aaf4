#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/drive_parts.h"
#include "host/drives.h"
#include "host/text.h"
#include "os/folder_listings.h"

// Host paths to DOS names: each component by its own spelling where that leads back to it, else
// by its alias.
namespace tv::host {

namespace fs = std::filesystem;

using namespace drive_parts;

namespace {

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

}  // namespace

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

}  // namespace tv::host

#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_error.h"
#include "host/drives.h"

// The pieces that the drive rooms share (drives, resolution, naming, the run's batch): host paths
// as text (made in drives.cpp), and a DOS path taken apart and resolved (dos_to_host.cpp). Not for
// use outside host/.
namespace tv::host::drive_parts {

bool isLetter(char c);
bool entryExists(const std::string& path);
// `name` added to `path`, a folder as text.
void append(std::string& path, std::string_view name);
// `name` in `folder`, as text.
std::string joined(const std::string& folder, std::string_view name);
bool sameEntry(const struct stat& one, const struct stat& other);
std::filesystem::path withoutTrailingSeparator(std::filesystem::path path);
// Where a folder really is, links resolved: asked of the kernel for the folder as a whole where
// it can tell, rather than by reading every component on the way as a link; empty when it
// cannot be found.
std::string realPlace(const std::string& folder);
// Whether `folder` holds `path` (or is it); both absolute and normal.
bool holdsPath(std::string_view folder, std::string_view path);

// A DOS path resolved on its drive.
struct Resolved {
  char drive = 'C';
  std::vector<std::string> components;  // below the drive's folder, as on disk where they exist
  // The same as DOS names: as on disk when reached by their own spelling, else the alias given.
  std::vector<std::string> dosComponents;
  std::string host;                 // as text: most callers only hand it to the system
  std::string folder;               // the drive's folder, as its link read for this path
  std::vector<std::string> wanted;  // the components as given
  bool onDisk = true;               // whether the whole path exists
  DosError error = DosError::None;
};

// A DOS path taken apart: its drive, and its components below the drive's root.
struct Wanted {
  char drive = 'C';
  std::vector<std::string> components;
  DosError error = DosError::None;
};

// The drive a DOS path names (the current one when it names none); `dosPath` is left without it.
char driveOf(const Drives& drives, std::string_view& dosPath);
// The components of `dosPath`, a path on `drive` without its drive.
Wanted wantedOf(const Drives& drives, char drive, std::string_view dosPath);
// `wanted` resolved below `folder`, the folder of its drive. With `followed`, the whole path is
// first looked at as stat() would look at it (its own status, and that of its target only when
// it is a link), as a caller that needs that look anyway would, and `followed` is left holding
// what it found (or not, when `hasFollowed` is left false).
Resolved resolveIn(os::FolderListings& listings, const std::string& folder, Wanted wanted,
                   struct stat* followed = nullptr, bool* hasFollowed = nullptr);
// `dosPath` resolved on its drive, as resolveIn resolves it.
Resolved resolve(const Drives& drives, os::FolderListings& listings, std::string_view dosPath,
                 struct stat* followed = nullptr, bool* hasFollowed = nullptr);
// "\" and the components, as a DOS path below a drive's root.
std::string joinDos(const std::vector<std::string>& components);
// The DOS error for a failure to reach a folder.
DosError directoryError(int err);

}  // namespace tv::host::drive_parts

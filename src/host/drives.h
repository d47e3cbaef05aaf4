#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_error.h"
#include "host/dos_names.h"

namespace tv::host {

class FolderListings;

struct HostPath {
  std::filesystem::path path;
  DosError error = DosError::None;
};

// The drive letters of a prefix, Wine style: drive X is the folder that the link
// PREFIX/dosdevices/x: points to (relative links are relative to dosdevices/). Holds the
// current drive and, per drive, the current directory of one process.
class Drives {
 public:
  // TAVELORN_PREFIX when set, else ~/.tavelorn.
  static std::filesystem::path defaultPrefix();

  // Current drive and its directory from the host working directory (mapped back; outside every
  // drive: C:\; a folder with no DOS name: the root of its drive); every other drive starts at
  // its root.
  explicit Drives(std::filesystem::path prefix);

  const std::filesystem::path& prefix() const { return prefix_; }

  // The host folder of drive `letter` (either case), or an empty path when it is not mapped.
  std::filesystem::path driveFolder(char letter) const;
  // The letters that have a link in the dosdevices folder, in upper case and in order.
  std::string driveLetters() const;

  char currentDrive() const { return currentDrive_; }  // upper case
  // "\" for the root, else "\DIR\SUB" spelled as on disk.
  std::string currentDirectory(char letter) const;

  // A DOS path ("C:\TEXT\A.TXT", "\UTIL", "..\X", "D:NAME") to a host path: relative parts start
  // at the current directory of the drive; each component is matched exactly first, else without
  // regard to case (first in byte order), else as the alias of exactly one entry (an alias two
  // entries share names neither); a missing component keeps the spelling given; ".." at a
  // drive's root stays at the root. One directory read per component at most. Errors:
  // InvalidDrive for an unmapped drive, BadFileName for a name no DOS file can have.
  HostPath toHost(std::string_view dosPath) const;

  // A host path back to a DOS path on the drive whose folder is the longest prefix of it,
  // component by component: the name as spelled on disk when it is carriable and leads back to
  // the same entry, else its alias ("Z:\home\you\MYREPO~xxxxxx.DOCX"). Components that do not
  // exist are named as a new file would be. Empty when the path lies outside every drive or a
  // component has no usable DOS name.
  std::string toDos(const std::filesystem::path& hostPath) const;

  // The same mapping with both names of every component, for a caller that chooses between
  // them (tv shortens long paths with aliases). Each component and its spelling in capitals are
  // looked up; a folder is read only where they cannot tell (a twin in mixed case, or whether
  // an alias is free, found when aliasFits is first read), and each folder once while it stands
  // unchanged.
  DosNames dosNames(const std::filesystem::path& hostPath) const;

  // DOS CD: makes the path the current directory of the drive it names (the current drive when
  // it names none); for the current drive the host working directory follows. PathNotFound when
  // the directory does not exist.
  DosError changeDirectory(std::string_view dosPath);

  // Every drive but the current one back at its root, as a Drives made anew in the current
  // directory of the current drive would have them: for a program started from an interpreter
  // that shares this one.
  void forgetOtherDirectories();

  // DOS "X:": makes the drive current; the host working directory follows. InvalidDrive when the
  // drive is not mapped.
  DosError changeDrive(char letter);

 private:
  // The drive whose folder holds a host path, that folder, and the path as compared with it
  // (its real location when only that lies on a drive); drive 0 when none holds it.
  struct Placement {
    char drive = 0;
    std::filesystem::path folder;
    std::filesystem::path path;
  };
  Placement placement(const std::filesystem::path& hostPath) const;
  void setCurrentDirectory(char drive, std::string directory);

  std::filesystem::path prefix_;
  char currentDrive_ = 'C';
  mutable std::map<char, std::string> currentDirs_;
  // The folder made from the text of each dosdevices link, by the link's name ("c:", "C:").
  struct LinkFolder {
    std::string target;
    std::filesystem::path folder;
  };
  mutable std::map<char, LinkFolder> linkFolders_;
  // Where each drive folder really is, found once per folder: placing a path asks for every
  // drive's, and finding one reads every link on the way.
  mutable std::map<std::filesystem::path, std::filesystem::path> realFolders_;
  // The folders listed so far, each kept while it stands unchanged; shared by copies.
  std::shared_ptr<FolderListings> listings_;
  // The working directory found at construction and its drive, until its DOS name is first
  // asked for.
  char startDrive_ = 0;
  mutable std::filesystem::path startFolder_;
};

// True for "X:\..." (a drive letter, a colon and a backslash).
bool isAbsoluteDosPath(std::string_view text);

// The one Drives of this process, made from defaultPrefix() on first use.
Drives& processDrives();
// Makes the one Drives again from defaultPrefix() and the host working directory, for a process
// (a test) that has changed TAVELORN_PREFIX; references to it stay valid.
Drives& resetProcessDrives();

}  // namespace tv::host

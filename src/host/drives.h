#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "host/dos_error.h"

namespace tv::host {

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
  // drive: C:\); every other drive starts at its root.
  explicit Drives(std::filesystem::path prefix);

  const std::filesystem::path& prefix() const { return prefix_; }

  // The host folder of drive `letter` (either case), or an empty path when it is not mapped.
  std::filesystem::path driveFolder(char letter) const;

  char currentDrive() const { return currentDrive_; }  // upper case
  // "\" for the root, else "\DIR\SUB" spelled as on disk.
  std::string currentDirectory(char letter) const;

  // A DOS path ("C:\TEXT\A.TXT", "\UTIL", "..\X", "D:NAME") to a host path: relative parts start
  // at the current directory of the drive; components are matched exactly first, else without
  // regard to case (first in byte order); a missing component keeps the spelling given; ".." at a
  // drive's root stays at the root. Errors: InvalidDrive for an unmapped drive, BadFileName for a
  // name no DOS file can have.
  HostPath toHost(std::string_view dosPath) const;

  // A host path back to a DOS path ("C:\TAVELORN\TV.BAT" as spelled on disk) on the drive whose
  // folder is the longest prefix of it; empty when it lies outside every drive.
  std::string toDos(const std::filesystem::path& hostPath) const;

  // DOS CD: makes the path the current directory of the drive it names (the current drive when
  // it names none); for the current drive the host working directory follows. PathNotFound when
  // the directory does not exist.
  DosError changeDirectory(std::string_view dosPath);

  // DOS "X:": makes the drive current; the host working directory follows. InvalidDrive when the
  // drive is not mapped.
  DosError changeDrive(char letter);

 private:
  std::filesystem::path prefix_;
  char currentDrive_ = 'C';
  std::map<char, std::string> currentDirs_;
};

// True for "X:\..." (a drive letter, a colon and a backslash).
bool isAbsoluteDosPath(std::string_view text);

// The one Drives of this process, made from defaultPrefix() on first use.
Drives& processDrives();
// Makes the one Drives again from defaultPrefix() and the host working directory, for a process
// (a test) that has changed TAVELORN_PREFIX; references to it stay valid.
Drives& resetProcessDrives();

}  // namespace tv::host

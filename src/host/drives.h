#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/dos_error.h"
#include "host/dos_names.h"
#include "host/home.h"
#include "host/run_batch_path.h"
#include "host/run_drives.h"

struct stat;

namespace tv::os {
class FolderListings;
}  // namespace tv::os

namespace tv::host {

struct HostPath {
  std::filesystem::path path;
  DosError error = DosError::None;
  // Whether the entry was seen there (a dangling link too) as the path was resolved; false when
  // unknown.
  bool seen = false;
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

  // For one operation that names many paths (tv working out its words, a list loaded or saved):
  // while one lives, each drive's link is read once, so the operation sees one state of the
  // drives, and a link changed meanwhile is seen by the next one. They nest.
  class OneReading {
   public:
    explicit OneReading(const Drives& drives) : drives_(drives) { ++drives_.reading_.depth; }
    ~OneReading() {
      if (--drives_.reading_.depth == 0) drives_.reading_.forget();
    }
    OneReading(const OneReading&) = delete;
    OneReading& operator=(const OneReading&) = delete;

   private:
    const Drives& drives_;
  };

  // The host folder of drive `letter` (either case), or an empty path when it is not mapped.
  std::filesystem::path driveFolder(char letter) const;
  // The same as text, as the drive layer joins paths: empty when the drive is not mapped.
  std::string driveFolderText(char letter) const;
  // The letters that have a link in the dosdevices folder or are run drives, in upper case and
  // in order.
  std::string driveLetters() const;

  // Run drives: those of TAVELORN_RUN_DRIVES at construction, and those added since. A run
  // drive stands over a dosdevices link of the same letter.
  const std::vector<RunDrive>& runDrives() const { return runDrives_; }
  // Maps `letter` (either case) to `folder` (made absolute) from now on, in place of any run
  // drive of that letter. For `tv`, which hands runDrives() on with encodeRunDrives.
  void addRunDrive(char letter, const std::filesystem::path& folder);
  // The first letter from Y down to A that is no drive (no link in dosdevices, dangling or not,
  // and no run drive) and not in `alsoTaken`; 0 when every one is taken.
  char freeDriveLetter(std::string_view alsoTaken = {}) const;

  char currentDrive() const {  // upper case
    place();
    return currentDrive_;
  }
  // "\" for the root, else "\DIR\SUB" spelled as on disk.
  std::string currentDirectory(char letter) const;

  // A DOS path ("C:\TEXT\A.TXT", "\UTIL", "..\X", "D:NAME") to a host path: relative parts start
  // at the current directory of the drive; each component is matched exactly first, else without
  // regard to case (first in byte order), else as the alias of exactly one entry (an alias two
  // entries share names neither); a missing component keeps the spelling given; ".." at a
  // drive's root stays at the root. One directory read per component at most. Errors:
  // InvalidDrive for an unmapped drive, BadFileName for a name no DOS file can have. While
  // TAVELORN_BATCH was set at construction, a path that resolves to the entry that
  // C:\Tavelorn\TV.Bat resolves to (compared without regard to case while it does not exist)
  // gives the run's copy instead. Before all that, a whole path that is a word of the host-name
  // map (host_names.h) is the host path the map gives it (the run's copy when that is the
  // prefix's own batch).
  HostPath toHost(std::string_view dosPath) const;
  // As toHost, with the entry's status as stat() gives it put in `followed` on the way where that
  // is had (`looked` says whether it was): a caller that needs it asks for it no second time.
  HostPath toHost(std::string_view dosPath, struct stat& followed, bool& looked) const;
  // As toHost, but the prefix's own file for C:\Tavelorn\TV.Bat, whatever TAVELORN_BATCH says.
  HostPath toSharedHost(std::string_view dosPath) const;
  // The run's own copy of the launch batch (TAVELORN_BATCH); empty when the run has none.
  const std::filesystem::path& runBatch() const { return runBatch_; }
  // The descriptor of the run's folder that the run's copy is named through, which the run's
  // own programs must inherit; -1 when there is none.
  int runFolderDescriptor() const { return runFolderDescriptorOf(runBatch_.native()); }

  // A host path back to a DOS path on the drive whose folder is the longest prefix of it,
  // component by component: the name as spelled on disk when it is carriable and leads back to
  // the same entry, else its alias ("Z:\home\you\MYREPO~xxxxxx.DOCX"). Components that do not
  // exist are named as a new file would be. Empty when the path lies outside every drive or a
  // component has no usable DOS name.
  std::string toDos(const std::filesystem::path& hostPath) const;

  // Who is to find the entry behind a DOS path made of these names.
  enum class Finder {
    Anyone,  // the path alone must lead back to it
    // Only the run that gets the path as a word of its host-name map, which every resolution of
    // the run consults first: a twin in mixed case cannot take it there, while a twin in
    // capitals, which the chooser's upper-cased word finds exactly, still gives it its alias.
    MappedWord,
  };

  // The same mapping with both names of every component, for a caller that chooses between
  // them (tv shortens long paths with aliases). Each component and its spelling in capitals are
  // looked up; for Anyone a folder is read only where they cannot tell (a twin in mixed case),
  // for MappedWord never for that; for either, whether an alias is free is found when aliasFits
  // is first read. Each folder is read once while it stands unchanged.
  DosNames dosNames(const std::filesystem::path& hostPath, Finder finder = Finder::Anyone) const;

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
    std::string folder;
    std::string path;
  };
  Placement placement(const std::string& hostPath) const;
  // The current drive and its folder from the working directory found at construction, once.
  void place() const;
  HostPath toHostLooking(std::string_view dosPath, struct stat* followed, bool* looked) const;
  // The folder drive `letter` has through its dosdevices link, as the link stands now.
  std::string linkedFolder(char letter) const;
  // The letters that have a link in the dosdevices folder, in upper case.
  std::string linkedLetters() const;
  void setCurrentDirectory(char drive, std::string directory);

  std::filesystem::path prefix_;
  // prefix_/dosdevices as text: every drive's link is read from it, on every use of a drive but
  // within one operation (OneReading).
  std::string devicesFolder_;
  mutable char currentDrive_ = 'C';
  mutable std::map<char, std::string> currentDirs_;
  // The folder made from the text of each dosdevices link, by the link's name ("c:", "C:").
  struct LinkFolder {
    std::string target;
    std::string folder;
  };
  mutable std::map<char, LinkFolder> linkFolders_;
  // What the operations under way (OneReading) have read of the drives: the folders, by
  // upper-case letter, and the letters linked in dosdevices. A copy is under none of them; one
  // made during an operation (a command line carried out in it) has what that operation read for
  // its own first one.
  struct Reading {
    int depth = 0;
    std::map<char, std::string> folders;
    std::optional<std::string> letters;
    Reading() = default;
    Reading(const Reading& other) : folders(other.folders), letters(other.letters) {}
    Reading& operator=(const Reading&) {
      forget();
      return *this;
    }
    void forget() {
      folders.clear();
      letters.reset();
    }
  };
  mutable Reading reading_;
  // Where each drive folder really is, found once per folder: placing a path asks for every
  // drive's, and finding one reads every link on the way.
  mutable std::map<std::string, std::string> realFolders_;
  // The folders listed so far, each kept while it stands unchanged; shared by copies.
  std::shared_ptr<os::FolderListings> listings_;
  // The working directory found at construction and its drive, until its DOS name is first
  // asked for.
  mutable char startDrive_ = 0;
  mutable std::filesystem::path startFolder_;
  // The working directory found at construction, until place() has placed it.
  mutable std::optional<std::filesystem::path> unplacedFolder_;
  std::vector<RunDrive> runDrives_;
  std::filesystem::path runBatch_;  // empty when the run has no copy of its own
};

// `path` made absolute from the working directory and normal as text, as
// fs::absolute(path).lexically_normal() is without a trailing separator: no ".", "..", repeated
// or trailing "/". Empty, with `error` set, when the working directory cannot be had or `path`
// is empty.
std::string absoluteNormalPath(std::string_view path, std::error_code& error);

// True for "X:\..." (a drive letter, a colon and a backslash).
bool isAbsoluteDosPath(std::string_view text);

// The one Drives of this process, made from defaultPrefix() on first use.
Drives& processDrives();
// Makes the one Drives again from defaultPrefix() and the host working directory, for a process
// (a test) that has changed TAVELORN_PREFIX; references to it stay valid.
Drives& resetProcessDrives();

}  // namespace tv::host

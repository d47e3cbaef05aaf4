#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "host/dos_error.h"
#include "host/text.h"
#include "os/posix.h"
#include "shell/command_text.h"
#include "shell/shell.h"
#include "shell/wildcards.h"

namespace tv::shell {

namespace fs = std::filesystem;

void Shell::renameCommand(std::string_view tail) {
  const std::vector<std::string> names = splitWords(tail);
  if (!takesWords(names, 2, 2)) return;
  const std::string& newName = names[1];
  // The new name is a name in the same folder, never a path.
  if (newName.find_first_of("\\:") != std::string::npos) {
    fail(host::DosError::InvalidParameter);
    return;
  }
  const PathParts parts = splitDosPath(names[0]);
  const host::HostPath folder = drives_.toHost(folderPath(parts.folder));
  if (folder.error == host::DosError::InvalidDrive) {
    fail(folder.error);
    return;
  }
  struct Renaming {
    fs::path from;
    std::string to;
  };
  std::vector<Renaming> renamings;
  if (folder.error == host::DosError::None) {
    if (hasWildcards(parts.name)) {
      for (const FoundEntry& file : matchingFiles(drives_, folder.path, parts.name)) {
        renamings.push_back(
            {file.host, hasWildcards(newName) ? renamedByWildcards(newName, file.word) : newName});
      }
    } else if (const host::HostPath file = drives_.toHost(names[0]);
               file.error == host::DosError::None && ::access(file.path.c_str(), F_OK) == 0 &&
               !fs::is_directory(file.path)) {
      renamings.push_back(
          {file.path, hasWildcards(newName) ? renamedByWildcards(newName, parts.name) : newName});
    }
  }
  if (renamings.empty()) {
    fail(host::DosError::DuplicateOrNotFound);
    return;
  }
  releaseBatches();
  for (const Renaming& renaming : renamings) {
    // The new name is looked up as DOS looks names up: a file of another case is taken.
    const host::HostPath target = drives_.toHost(parts.folder + renaming.to);
    std::error_code ec;
    if (target.error != host::DosError::None || fs::exists(fs::symlink_status(target.path, ec)) ||
        ::access(renaming.from.c_str(), W_OK) != 0 ||
        // A name taken meanwhile is a duplicate too: it is never replaced.
        !os::renameWithoutReplacing(renaming.from, folder.path / renaming.to)) {
      fail(host::DosError::DuplicateOrNotFound);
    }
  }
}

void Shell::makeDirectoryCommand(std::string_view tail) {
  const std::vector<std::string> names = splitWords(tail);
  if (!takesWords(names, 1, 1)) return;
  const host::HostPath folder = drives_.toHost(names[0]);
  if (folder.error == host::DosError::InvalidDrive) {
    fail(folder.error);
    return;
  }
  if (folder.error != host::DosError::None || ::mkdir(folder.path.c_str(), 0777) != 0) {
    fail(host::DosError::UnableToCreateDirectory);
  }
}

void Shell::removeDirectoryCommand(std::string_view tail) {
  const std::vector<std::string> names = splitWords(tail);
  if (!takesWords(names, 1, 1)) return;
  const std::string& name = names[0];
  const host::HostPath folder = drives_.toHost(name);
  if (folder.error == host::DosError::InvalidDrive) {
    fail(folder.error);
    return;
  }
  struct stat status {};
  if (folder.error != host::DosError::None || ::lstat(folder.path.c_str(), &status) != 0 ||
      !S_ISDIR(status.st_mode)) {
    fail(host::DosError::DirectoryNotRemoved);
    return;
  }
  const char drive =
      name.size() >= 2 && name[1] == ':' ? host::upperAscii(name[0]) : drives_.currentDrive();
  const std::string current = std::string{drive, ':'} + drives_.currentDirectory(drive);
  const host::HostPath currentFolder = drives_.toHost(current);
  std::error_code ec;
  if (currentFolder.error == host::DosError::None &&
      fs::equivalent(folder.path, currentFolder.path, ec)) {
    fail(host::DosError::RemoveCurrentDirectory, host::upperCased(current));
    return;
  }
  releaseBatches();
  if (::rmdir(folder.path.c_str()) != 0) fail(host::DosError::DirectoryNotRemoved);
}

}  // namespace tv::shell

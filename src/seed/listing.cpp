#include "seed/listing.h"

#include "host/dos_error.h"
#include "host/home.h"
#include "launch/launch_lines.h"
#include "launch/list_file.h"
#include "seed/seed.h"

namespace tv::app {

host::Result<std::string> hostCommand(const host::Drives& drives, std::string_view entry) {
  const std::size_t commandStart =
      entry.size() - launch::splitProgramPath(entry).programFile.size();
  const std::size_t blank = entry.find(' ', commandStart);
  const std::string_view program = entry.substr(0, blank);
  const std::string_view words =
      blank == std::string_view::npos ? std::string_view() : entry.substr(blank);
  const host::HostPath path = drives.toHost(program);
  if (path.error != host::DosError::None) {
    return host::Failure{std::string(program) + ": " + std::string(host::message(path.error))};
  }
  return path.path.string() + std::string(words);
}

host::Result<std::vector<std::string>> offeredEntries(const host::Drives& drives,
                                                      const LaunchWords& words) {
  const std::string listName = launch::listNameOf(words.file);
  Seeding seeding = Seeding::NotWritten;
  std::vector<std::string> entries = seedEntriesFor(drives, words, seeding);
  if (seeding == Seeding::NotWritten) {
    return host::Failure{host::listFilePath(listName) + ": " +
                         std::string(host::message(host::DosError::BadFileName))};
  }
  if (seeding == Seeding::ListThere) {
    // As the chooser opens it: a list that is a FIFO, a device or a folder is refused.
    const host::HostPath list = drives.toHost(host::listFilePath(listName));
    const bool read = list.error == host::DosError::None &&
                      launch::visitListEntries(
                          list.path, [&](std::string_view entry) { entries.emplace_back(entry); });
    if (!read) {
      const host::DosError error =
          list.error != host::DosError::None ? list.error : host::DosError::PathFileAccessError;
      return host::Failure{host::listFilePath(listName) + ": " + std::string(host::message(error))};
    }
  }
  std::erase_if(entries, [](const std::string& entry) { return entry.empty(); });
  return entries;
}

}  // namespace tv::app

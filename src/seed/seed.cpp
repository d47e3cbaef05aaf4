#include "seed/seed.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "desktop/programs.h"
#include "host/home.h"
#include "host/text.h"
#include "launch/launch_lines.h"
#include "launch/list_fields.h"
#include "launch/list_file.h"
#include "os/posix.h"
#include "os/search_path.h"
#include "os/temporary_file.h"

namespace tv::app {

namespace fs = std::filesystem;

namespace {

// The template's entries as the chooser would load them.
std::vector<std::string> templateEntries(const host::Drives& drives) {
  std::vector<std::string> entries;
  const host::HostPath path = drives.toHost(host::kTemplateListPath);
  if (path.error != host::DosError::None) return entries;
  launch::visitListEntries(path.path, [&](std::string_view entry) {
    if (!entry.empty() && launch::entryMayHold(entry)) entries.emplace_back(entry);
  });
  return entries;
}

bool writeNewFile(const fs::path& target, const std::string& bytes) {
  const std::string temporary = os::temporaryNameFor(target);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = os::writeAll(fd, bytes) && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  // The list's name, unless a file has it by now.
  if (!written || !os::renameWithoutReplacing(temporary, target)) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// The chooser refuses a list name that a DOS file name cannot hold, or whose copy command
// would pass 124 characters; such a list is never made here either.
bool usableListName(const std::string& listName) {
  const std::string list = host::listFilePath(listName);
  const std::size_t copyCommand = std::string_view("If Not Exist  Copy  ").size() +
                                  2 * list.size() + host::kTemplateListPath.size();
  return !listName.empty() && host::carriableName(listName) && copyCommand <= host::kMaxCommandLine;
}

// Where the list of `listName` is to be written; nothing, with the reason, when it must not be.
std::optional<fs::path> newListFile(const host::Drives& drives, const std::string& listName,
                                    Seeding& otherwise) {
  otherwise = Seeding::NotWritten;
  if (!usableListName(listName)) return std::nullopt;
  host::HostPath list = drives.toHost(host::listFilePath(listName));
  if (list.error != host::DosError::None) return std::nullopt;
  struct stat status {};
  if (list.seen || ::lstat(list.path.c_str(), &status) == 0 || errno != ENOENT) {
    otherwise = Seeding::ListThere;
    return std::nullopt;
  }
  return std::move(list.path);
}

// A program and the words it takes before the file, as the list holds them.
std::string entryText(const std::string& dosPath, const std::vector<std::string>& arguments) {
  std::string text = dosPath;
  for (const std::string& argument : arguments) text += " " + argument;
  return text;
}

// tv, the chooser and the interpreter are no program to open a file with from the chooser: tv's
// own desktop entry offers tv for text, and a list holding it would start a chooser in a chooser.
bool isOwnProgram(const fs::path& program) {
  std::error_code error;
  const fs::path target = fs::canonical(program, error);
  for (const fs::path& name : {program.filename(), error ? fs::path() : target.filename()}) {
    if (name == "tv" || name == "tvchoose" || name == "tvshell") return true;
  }
  return false;
}

// The file a new list is for: the host name whose type it takes, and the file whose content
// tells the type when no name pattern does (empty when there is none to read).
struct TypedFile {
  std::string name;
  fs::path content;
};

// The entries a new list starts with: the desktop's programs for the file's type, then the
// template's; none when the desktop data has no program for it.
std::vector<std::string> seedEntries(const host::Drives& drives, const TypedFile& file,
                                     const desktop::Places& places) {
  const desktop::Offer offer = desktop::offerFor(file.name, places, file.content);
  std::set<std::string> seen;
  std::vector<std::string> entries;
  for (const desktop::Program& program : offer.programs) {
    if (entries.size() == launch::kListEntries) break;
    if (isOwnProgram(program.path) ||
        !seen.insert(entryText(os::programKey(program.path), program.arguments)).second) {
      continue;
    }
    const std::optional<std::string> dos = programDosPath(drives, program.path);
    if (!dos || !launch::entryMayHold(*dos)) continue;
    entries.push_back(entryText(*dos, program.arguments));
  }
  if (entries.empty()) return entries;
  for (const std::string& entry : templateEntries(drives)) {
    if (entries.size() == launch::kListEntries) break;
    const host::HostPath program = drives.toHost(entry);
    const std::string key = program.error == host::DosError::None ? os::programKey(program.path)
                                                                  : host::upperCased(entry);
    if (!seen.insert(key).second) continue;
    entries.push_back(entry);
  }
  return entries;
}

Seeding seedNewList(const host::Drives& drives, const fs::path& listFile, const TypedFile& file,
                    const desktop::Places& places) {
  const std::vector<std::string> entries = seedEntries(drives, file, places);
  if (entries.empty()) return Seeding::NothingFound;
  std::string text;
  for (const std::string& entry : entries) launch::appendEntryLine(text, entry);
  return writeNewFile(listFile, text) ? Seeding::Written : Seeding::NotWritten;
}

// tv's FILE word as the new list sees it. The type comes from the host name the user gave; a
// DOS path passed as written has only its own.
TypedFile typedFile(const host::Drives& drives, const LaunchWords& words) {
  TypedFile file{words.file.substr(words.file.find_last_of("\\:") + 1), {}};
  for (const host::HostName& name : words.hostNames) {
    if (name.dosWord == words.file) {
      file.content = name.hostPath;
      file.name = file.content.filename().string();
    }
  }
  if (file.content.empty()) {
    if (host::HostPath found = drives.toHost(words.file); found.error == host::DosError::None) {
      file.content = std::move(found.path);
    }
  }
  return file;
}

// The desktop's places as this environment names them.
desktop::Places environmentPlaces() {
  const char* path = std::getenv("PATH");
  // Relative PATH folders are left out: the list outlives the folder tv was started in.
  return desktop::placesFromEnvironment(desktopProgramFinder(
      os::searchFolders(path != nullptr ? path : "", os::RelativeFolders::LeftOut)));
}

}  // namespace

desktop::ProgramFinder desktopProgramFinder(std::vector<fs::path> folders) {
  return [folders = std::move(folders)](std::string_view word) -> std::optional<fs::path> {
    // The path checked is the one listed: a NUL would end the name the check sees early.
    if (word.empty() || word.find('\0') != std::string_view::npos) return std::nullopt;
    if (word.find('/') == std::string_view::npos) return os::findProgram(word, folders);
    fs::path program = fs::path(word).lexically_normal();
    if (!program.is_absolute() || !os::isProgram(program)) return std::nullopt;
    return program;
  };
}

Seeding seedList(const host::Drives& drives, const std::string& listName,
                 const std::string& fileName, const desktop::Places& places,
                 const fs::path& content) {
  Seeding otherwise = Seeding::NotWritten;
  const std::optional<fs::path> listFile = newListFile(drives, listName, otherwise);
  return listFile ? seedNewList(drives, *listFile, TypedFile{fileName, content}, places)
                  : otherwise;
}

Seeding seedListFor(const host::Drives& drives, const LaunchWords& words) {
  const host::Drives::OneReading reading(drives);
  // Nearly every run finds its list there: the desktop's places are only worked out for one
  // that is not.
  Seeding otherwise = Seeding::NotWritten;
  const std::optional<fs::path> listFile =
      newListFile(drives, launch::listNameOf(words.file), otherwise);
  if (!listFile) return otherwise;
  return seedNewList(drives, *listFile, typedFile(drives, words), environmentPlaces());
}

std::vector<std::string> seedEntriesFor(const host::Drives& drives, const LaunchWords& words,
                                        Seeding& seeding) {
  const host::Drives::OneReading reading(drives);
  const std::optional<fs::path> listFile =
      newListFile(drives, launch::listNameOf(words.file), seeding);
  if (!listFile) return {};
  std::vector<std::string> entries =
      seedEntries(drives, typedFile(drives, words), environmentPlaces());
  if (!entries.empty()) {
    seeding = Seeding::Written;
    return entries;
  }
  seeding = Seeding::NothingFound;
  return templateEntries(drives);
}

}  // namespace tv::app

#include "words/words.h"

#include <unistd.h>

#include <string_view>
#include <system_error>

#include "host/home.h"
#include "launch/launch_lines.h"
#include "launch/list_file.h"
#include "os/search_path.h"
#include "shell/command_text.h"
#include "words/sizing.h"

namespace tv::app {

namespace fs = std::filesystem;
namespace {

// The DOS word of a host path, or why it has none. `finder` says who finds the file by it: a word
// only the run's map must carry needs no look at its folders for twins.
host::Result<Word> wordOf(const host::Drives& drives, const fs::path& hostPath,
                          host::Drives::Finder finder = host::Drives::Finder::Anyone) {
  Word word;
  std::error_code error;
  word.host = host::absoluteNormalPath(hostPath.native(), error);
  if (error) return host::Failure{hostPath.string() + ": " + error.message(), error.value()};
  const std::string& absolute = word.host;
  host::DosNames names = drives.dosNames(absolute, finder);
  if (names.drive == 0) {
    return host::Failure{absolute + " lies on no drive of " + drives.prefix().string() +
                         " (a drive is a link in its dosdevices folder)"};
  }
  word.drive = names.drive;
  word.components = std::move(names.components);
  for (const host::DosName& name : word.components) {
    if (!name.plainFits && !name.aliasFits) {
      return host::Failure{"\"" + name.plain + "\" in " + absolute +
                           " has no DOS name: its alias " + name.alias + " is another file's"};
    }
    word.alias.push_back(!name.plainFits);
  }
  return word;
}

bool namesABuiltin(const std::string& name) {
  return shell::parseCommand(name).builtin != shell::Builtin::None;
}

// A program's host path as its word: aliases where needed, and the alias of a name that is a
// built-in command, which would run in the program's place.
host::Result<Word> programWordOf(const host::Drives& drives, const fs::path& hostPath) {
  host::Result<Word> made = wordOf(drives, hostPath);
  if (!made) return made;
  Word& word = *made;
  if (!word.components.empty() && !word.alias.back() &&
      namesABuiltin(word.components.back().plain)) {
    if (!word.components.back().aliasFits) {
      return host::Failure{word.host + " is named like a built-in command and its alias " +
                           word.components.back().alias + " is another file's"};
    }
    word.alias.back() = true;
  }
  return made;
}

// PROGRAM's DOS word: as written when it is an absolute DOS path, else that of the host program it
// names (a path, or a name found on `searchPath`).
host::Result<Word> argumentProgramWord(const host::Drives& drives, const std::string& program,
                                       const std::string& searchPath) {
  if (host::isAbsoluteDosPath(program)) {
    Word word;
    word.asWritten = program;
    return word;
  }
  std::error_code error;
  const fs::file_status found = fs::status(program, error);
  fs::path hostPath;
  if (program.find('/') != std::string::npos || (fs::exists(found) && !fs::is_directory(found))) {
    if (!fs::exists(found) || fs::is_directory(found)) {
      return host::Failure{program + ": no such program"};
    }
    // A document named where PROGRAM goes (two files given) must not be saved as a program.
    if (!os::isProgram(program)) {
      return host::Failure{program + ": not a program (not an executable file)", kNotAProgram};
    }
    hostPath = program;
  } else if (std::optional<fs::path> onPath = os::findProgram(
                 program, os::searchFolders(searchPath, os::RelativeFolders::Kept))) {
    hostPath = *onPath;
  } else {
    return host::Failure{program + ": no such program on PATH"};
  }
  return programWordOf(drives, hostPath);
}

}  // namespace

std::optional<std::string> programDosPath(const host::Drives& drives, const fs::path& program) {
  const host::Result<Word> word = programWordOf(drives, program);
  if (!word) return std::nullopt;
  return word->text();
}

fs::path listedFile(const host::Drives& drives, const std::string& listName) {
  std::error_code error;
  host::HostPath list = drives.toHost(host::listFilePath(listName));
  if (list.error != host::DosError::None || !fs::is_regular_file(list.path, error)) {
    list = drives.toHost(host::kTemplateListPath);
  }
  return list.path;
}

void visitListedProgramNames(const host::Drives& drives, const std::string& listName,
                             const std::function<void(std::string_view)>& visit) {
  launch::visitListEntries(listedFile(drives, listName), [&](std::string_view entry) {
    if (!entry.empty()) visit(launch::splitProgramPath(entry).programFile);
  });
}

host::Result<LaunchWords> launchWords(const host::Drives& drives,
                                      const std::optional<std::string>& program,
                                      const std::string& file, const std::string& searchPath) {
  const host::Drives::OneReading reading(drives);
  std::optional<Word> programWord;
  if (program) {
    host::Result<Word> made = argumentProgramWord(drives, *program, searchPath);
    if (!made) return made.failure();
    programWord = std::move(made).value();
  }
  Word fileWord;
  if (host::isAbsoluteDosPath(file)) {
    fileWord.asWritten = file;
  } else if (host::Result<Word> made = wordOf(drives, file, host::Drives::Finder::MappedWord);
             made) {
    fileWord = std::move(made).value();
  } else {
    return made.failure();
  }
  host::Result<std::vector<host::RunDrive>> runDrives = sizeWords(drives, programWord, fileWord);
  if (!runDrives) return runDrives.failure();

  LaunchWords words;
  words.runDrives = std::move(runDrives).value();
  if (programWord) {
    words.program = programWord->text();
    if (!programWord->asWritten) {
      words.hostNames.push_back({*words.program, programWord->host});
    }
  }
  words.file = fileWord.text();
  if (!fileWord.asWritten) words.hostNames.push_back({words.file, fileWord.host});
  return words;
}

}  // namespace tv::app

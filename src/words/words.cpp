#include "words/words.h"

#include <unistd.h>

#include <string_view>
#include <system_error>

#include "host/home.h"
#include "host/search_path.h"
#include "launch/launch_lines.h"
#include "launch/list_file.h"
#include "shell/command_text.h"
#include "words/sizing.h"

namespace tv::app {

namespace fs = std::filesystem;
namespace {

// The DOS word of a host path; an empty error when it has one. `finder` says who finds the file
// by it: a word only the run's map must carry needs no look at its folders for twins.
std::string wordOf(const host::Drives& drives, const fs::path& hostPath, Word& word,
                   host::Drives::Finder finder = host::Drives::Finder::Anyone) {
  std::error_code error;
  word.host = host::absoluteNormalPath(hostPath.native(), error);
  if (error) return hostPath.string() + ": " + error.message();
  const std::string& absolute = word.host;
  host::DosNames names = drives.dosNames(absolute, finder);
  if (names.drive == 0) {
    return absolute + " lies on no drive of " + drives.prefix().string() +
           " (a drive is a link in its dosdevices folder)";
  }
  word.drive = names.drive;
  word.components = std::move(names.components);
  for (const host::DosName& name : word.components) {
    if (!name.plainFits && !name.aliasFits) {
      return "\"" + name.plain + "\" in " + absolute + " has no DOS name: its alias " + name.alias +
             " is another file's";
    }
    word.alias.push_back(!name.plainFits);
  }
  return "";
}

bool namesABuiltin(const std::string& name) {
  return shell::parseCommand(name).builtin != shell::Builtin::None;
}

// A program's host path as its word: aliases where needed, and the alias of a name that is a
// built-in command, which would run in the program's place. An error text when it has none.
std::string programWordOf(const host::Drives& drives, const fs::path& hostPath, Word& word) {
  if (std::string problem = wordOf(drives, hostPath, word); !problem.empty()) return problem;
  if (!word.components.empty() && !word.alias.back() &&
      namesABuiltin(word.components.back().plain)) {
    if (!word.components.back().aliasFits) {
      return word.host + " is named like a built-in command and its alias " +
             word.components.back().alias + " is another file's";
    }
    word.alias.back() = true;
  }
  return "";
}

// PROGRAM's DOS word: as written when it is an absolute DOS path, else that of the host program it
// names (a path, or a name found on `searchPath`). An error text when it has none, and tv's exit
// status for it in `status`.
std::string argumentProgramWord(const host::Drives& drives, const std::string& program,
                                const std::string& searchPath, Word& word, int& status) {
  status = 1;
  if (host::isAbsoluteDosPath(program)) {
    word.asWritten = program;
    return "";
  }
  std::error_code error;
  const fs::file_status found = fs::status(program, error);
  fs::path hostPath;
  if (program.find('/') != std::string::npos || (fs::exists(found) && !fs::is_directory(found))) {
    if (!fs::exists(found) || fs::is_directory(found)) return program + ": no such program";
    // A document named where PROGRAM goes (two files given) must not be saved as a program.
    if (!host::isProgram(program)) {
      status = 2;
      return program + ": not a program (not an executable file)";
    }
    hostPath = program;
  } else if (std::optional<fs::path> onPath = host::findProgram(
                 program, host::searchFolders(searchPath, host::RelativeFolders::Kept))) {
    hostPath = *onPath;
  } else {
    return program + ": no such program on PATH";
  }
  return programWordOf(drives, hostPath, word);
}

}  // namespace

std::optional<std::string> programDosPath(const host::Drives& drives, const fs::path& program) {
  Word word;
  if (!programWordOf(drives, program, word).empty()) return std::nullopt;
  return word.text();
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

WordsOutcome launchWords(const host::Drives& drives, const std::optional<std::string>& program,
                         const std::string& file, const std::string& searchPath) {
  const host::Drives::OneReading reading(drives);
  WordsOutcome outcome;
  auto fail = [&](std::string error, int status) {
    outcome.error = std::move(error);
    outcome.status = status;
    return outcome;
  };

  std::optional<Word> programWord;
  if (program) {
    int status = 1;
    if (std::string problem =
            argumentProgramWord(drives, *program, searchPath, programWord.emplace(), status);
        !problem.empty()) {
      return fail(problem, status);
    }
  }
  Word fileWord;
  if (host::isAbsoluteDosPath(file)) {
    fileWord.asWritten = file;
  } else if (std::string error = wordOf(drives, file, fileWord, host::Drives::Finder::MappedWord);
             !error.empty()) {
    return fail(error, 1);
  }
  Sizing sizing = sizeWords(drives, programWord, fileWord);
  if (!sizing.error.empty()) return fail(sizing.error, 1);

  LaunchWords words;
  words.runDrives = std::move(sizing.runDrives);
  if (programWord) {
    words.program = programWord->text();
    if (!programWord->asWritten) {
      words.hostNames.push_back({*words.program, programWord->host});
    }
  }
  words.file = fileWord.text();
  if (!fileWord.asWritten) words.hostNames.push_back({words.file, fileWord.host});
  outcome.words = std::move(words);
  return outcome;
}

}  // namespace tv::app

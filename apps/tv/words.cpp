#include "words.h"

#include <set>
#include <string_view>
#include <system_error>

#include "host/home.h"
#include "host/search_path.h"
#include "launch/launch_lines.h"
#include "launch/list_file.h"
#include "launch/list_name.h"
#include "shell/command_text.h"

namespace tv::app {

namespace fs = std::filesystem;
using launch::writtenLength;

namespace {

// One DOS word: an absolute DOS path as the user wrote it, or a host path's components, each
// by its plain name or its alias.
struct Word {
  std::optional<std::string> asWritten;
  char drive = 0;
  std::vector<host::DosName> components;
  std::vector<bool> alias;
  fs::path host;

  const std::string& name(std::size_t i) const {
    return alias[i] ? components[i].alias : components[i].plain;
  }
  std::string text() const {
    if (asWritten) return *asWritten;
    std::string text{drive, ':'};
    for (std::size_t i = 0; i < components.size(); ++i) text += "\\" + name(i);
    return components.empty() ? text + "\\" : text;
  }
};

// The DOS word of a host path; an empty error when it has one.
std::string wordOf(const host::Drives& drives, const fs::path& hostPath, Word& word) {
  std::error_code error;
  fs::path absolute = fs::absolute(hostPath, error).lexically_normal();
  if (error) return hostPath.string() + ": " + error.message();
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  word.host = absolute;
  host::DosNames names = drives.dosNames(absolute);
  if (names.drive == 0) {
    return absolute.string() + " lies on no drive of " + drives.prefix().string() +
           " (a drive is a link in its dosdevices folder)";
  }
  word.drive = names.drive;
  word.components = std::move(names.components);
  for (const host::DosName& name : word.components) {
    if (!name.plainFits && !name.aliasFits) {
      return "\"" + name.plain + "\" in " + absolute.string() + " has no DOS name: its alias " +
             name.alias + " is another file's";
    }
    word.alias.push_back(!name.plainFits);
  }
  return "";
}

// Room for a program added later with New: an 8.3 name.
constexpr std::size_t kNewProgramRoom = 12;

// What the lines tv and the chooser write take beyond 124 characters, summed: tv's command line,
// the program line that runs the longest program file name the chooser may put before the target
// (`longestListed`, PROGRAM's and room for a new one) and PROGRAM's directory line. Sized in the
// Call form, which holds the target twice, unless `form` says otherwise.
std::size_t excess(const Word* program, const Word& file, std::string_view longestListed,
                   launch::ProgramForm form) {
  const std::string target = file.text();
  const std::string programText = program ? program->text() : std::string();
  std::size_t over =
      launch::overLimit(std::string(host::kLaunchBatchPath) +
                        (program ? " " + programText : std::string()) + " " + target);
  const std::string room(kNewProgramRoom, 'X');
  std::string longest(writtenLength(longestListed) > room.size() ? longestListed : room);
  std::optional<launch::ProgramParts> parts;
  if (program) {
    parts = launch::splitProgramPath(programText);
    if (writtenLength(parts->programFile) > writtenLength(longest)) longest = parts->programFile;
  }
  over += launch::overLimit(launch::programLine(longest, form, target));
  if (parts) over += launch::overLimit(launch::directoryLine(parts->dirPath));
  return over;
}

// Takes aliases, largest saving first (nearest the root on ties, the file's before the
// program's), where they shorten a line still too long, until every line fits; false when no
// alias is left that helps.
bool fit(Word* program, Word& file, std::string_view longestListed, launch::ProgramForm form) {
  std::size_t over = excess(program, file, longestListed, form);
  while (over > 0) {
    Word* bestWord = nullptr;
    std::size_t bestIndex = 0;
    std::size_t bestSaving = 0;
    std::size_t bestOver = over;
    for (Word* word : {&file, program}) {
      if (word == nullptr || word->asWritten) continue;
      for (std::size_t i = 0; i < word->components.size(); ++i) {
        const host::DosName& name = word->components[i];
        if (word->alias[i] || !name.aliasFits) continue;
        const std::size_t plain = writtenLength(name.plain);
        const std::size_t alias = writtenLength(name.alias);
        if (alias >= plain || plain - alias <= bestSaving) continue;
        word->alias[i] = true;
        const std::size_t after = excess(program, file, longestListed, form);
        word->alias[i] = false;
        if (after >= over) continue;
        bestWord = word;
        bestIndex = i;
        bestSaving = plain - alias;
        bestOver = after;
      }
    }
    if (bestWord == nullptr) return false;
    bestWord->alias[bestIndex] = true;
    over = bestOver;
  }
  return true;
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
      return word.host.string() + " is named like a built-in command and its alias " +
             word.components.back().alias + " is another file's";
    }
    word.alias.back() = true;
  }
  return "";
}

// PROGRAM's DOS word: as written when it is an absolute DOS path, else that of the host program it
// names (a path, or a name found on `searchPath`). An error text when it has none.
std::string argumentProgramWord(const host::Drives& drives, const std::string& program,
                                const std::string& searchPath, Word& word) {
  if (host::isAbsoluteDosPath(program)) {
    word.asWritten = program;
    return "";
  }
  std::error_code error;
  const fs::file_status status = fs::status(program, error);
  fs::path hostPath;
  if (program.find('/') != std::string::npos || (fs::exists(status) && !fs::is_directory(status))) {
    if (!fs::exists(status) || fs::is_directory(status)) return program + ": no such program";
    hostPath = program;
  } else if (std::optional<fs::path> found = host::findProgram(
                 program, host::searchFolders(searchPath, host::RelativeFolders::Kept))) {
    hostPath = *found;
  } else {
    return program + ": no such program on PATH";
  }
  return programWordOf(drives, hostPath, word);
}

// What the lists FILE may use name: the longest program file name (as written) and whether any
// is a batch. Its last component may yet change to its alias, which may name another list.
struct Listed {
  std::string longest;
  bool batch = false;
};

Listed listedFor(const host::Drives& drives, const Word& fileWord) {
  std::set<std::string> lists = {launch::listNameOf(fileWord.text())};
  if (!fileWord.components.empty()) {
    lists.insert(launch::listNameOf(fileWord.components.back().alias));
  }
  Listed listed;
  for (const std::string& list : lists) {
    visitListedProgramNames(drives, list, [&](std::string_view name) {
      if (writtenLength(name) > writtenLength(listed.longest)) listed.longest = name;
      listed.batch = listed.batch || launch::isBatchName(name);
    });
  }
  return listed;
}

// Sizes the words for the longest launch line, taking aliases where needed; false when nothing
// fits. Sized for a batch program that neither PROGRAM nor the list names, a target could hardly
// pass 54 characters; when that fails it is enough that the plain launch line fits. A batch
// program added later with New that would not fit is refused by the chooser with "Bad file name".
bool sizeWords(std::optional<Word>& programWord, Word& fileWord, const Listed& listed) {
  const std::optional<Word> programAsMade = programWord;
  const Word fileAsMade = fileWord;
  if (fit(programWord ? &*programWord : nullptr, fileWord, listed.longest,
          launch::ProgramForm::Call)) {
    return true;
  }
  programWord = programAsMade;
  fileWord = fileAsMade;
  const bool batchProgram =
      programWord && launch::isBatchName(launch::splitProgramPath(programWord->text()).programFile);
  return !listed.batch && !batchProgram &&
         fit(programWord ? &*programWord : nullptr, fileWord, listed.longest,
             launch::ProgramForm::Plain);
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
  WordsOutcome outcome;
  auto fail = [&](std::string error, int status) {
    outcome.error = std::move(error);
    outcome.status = status;
    return outcome;
  };

  std::optional<Word> programWord;
  if (program) {
    if (std::string problem =
            argumentProgramWord(drives, *program, searchPath, programWord.emplace());
        !problem.empty()) {
      return fail(problem, 1);
    }
  }
  Word fileWord;
  if (host::isAbsoluteDosPath(file)) {
    fileWord.asWritten = file;
  } else if (std::string error = wordOf(drives, file, fileWord); !error.empty()) {
    return fail(error, 1);
  }
  if (!sizeWords(programWord, fileWord, listedFor(drives, fileWord))) {
    return fail("the path " + (fileWord.asWritten ? file : fileWord.host.string()) +
                    " is too long for a DOS command line, even with short names (" +
                    std::to_string(host::kMaxCommandLine) + " characters at most)",
                1);
  }

  LaunchWords words;
  if (programWord) {
    words.program = programWord->text();
    if (!programWord->asWritten) {
      words.hostNames.push_back({*words.program, programWord->host.string()});
    }
  }
  words.file = fileWord.text();
  if (!fileWord.asWritten) words.hostNames.push_back({words.file, fileWord.host.string()});
  outcome.words = std::move(words);
  return outcome;
}

}  // namespace tv::app

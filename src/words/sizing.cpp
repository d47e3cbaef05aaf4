#include "words/sizing.h"

#include <functional>
#include <set>
#include <string_view>
#include <utility>

#include "host/home.h"
#include "launch/launch_lines.h"
#include "launch/list_file.h"
#include "launch/list_name.h"
#include "words/words.h"

namespace tv::app {

namespace fs = std::filesystem;
using launch::ProgramForm;
using launch::writtenLength;

std::string Word::text() const {
  if (asWritten) return *asWritten;
  std::string text{drive, ':'};
  for (std::size_t i = 0; i < components.size(); ++i) text += "\\" + name(i);
  return components.empty() ? text + "\\" : text;
}

std::string_view Word::hostFolder() const {
  const std::size_t cut = host.rfind('/');
  return std::string_view(host).substr(0, cut == 0 ? 1 : cut);
}

namespace {

// Room for a program added later with New: an 8.3 name.
const std::string kNewProgramRoom(12, 'X');

// What the program lines must hold besides PROGRAM's: the longest program file name of each form
// among the entries that can launch at all, room for New included.
struct Needs {
  std::optional<std::string> plain;
  std::optional<std::string> call;
  bool roomForCall = false;  // a batch added with New fits as well
};

void keepLonger(std::optional<std::string>& longest, std::string_view name) {
  if (!longest || writtenLength(name) > writtenLength(*longest)) longest = std::string(name);
}

std::string commandLine(const Word* program, const Word& file) {
  std::string line(host::kLaunchBatchPath);
  if (program) line += " " + program->text();
  return line + " " + file.text();
}

std::vector<std::string> programLines(const Word& program, const std::string& target) {
  const std::string path = program.text();
  const launch::ProgramParts parts = launch::splitProgramPath(path);
  return launch::launchLines({parts.driveSpec, parts.dirPath, path, parts.programFile, target});
}

// What the lines tv and the chooser write take beyond 124 characters, summed.
std::size_t excess(const Word* program, const Word& file, const Needs& needs) {
  const std::string target = file.text();
  std::size_t over = launch::overLimit(commandLine(program, file));
  if (needs.plain) {
    over += launch::overLimit(launch::programLine(*needs.plain, ProgramForm::Plain, target));
  }
  if (needs.call) {
    over += launch::overLimit(launch::programLine(*needs.call, ProgramForm::Call, target));
  }
  if (needs.roomForCall) {
    over += launch::overLimit(launch::programLine(kNewProgramRoom, ProgramForm::Call, target));
  }
  if (program) {
    for (const std::string& line : programLines(*program, target)) over += launch::overLimit(line);
  }
  return over;
}

bool aliasShortens(const host::DosName& name) {
  return writtenLength(name.alias) < writtenLength(name.plain) && name.aliasFits;
}

// Takes aliases, largest saving first (nearest the root on ties, the file's before the
// program's), where they shorten a line still too long, until every line fits; false when no
// alias is left that helps.
bool fit(Word* program, Word& file, const Needs& needs) {
  std::size_t over = excess(program, file, needs);
  while (over > 0) {
    Word* bestWord = nullptr;
    std::size_t bestIndex = 0;
    std::size_t bestSaving = 0;
    std::size_t bestOver = over;
    for (Word* word : {&file, program}) {
      if (word == nullptr || word->asWritten) continue;
      for (std::size_t i = 0; i < word->components.size(); ++i) {
        const host::DosName& name = word->components[i];
        if (word->alias[i]) continue;
        const std::size_t plain = writtenLength(name.plain);
        const std::size_t alias = writtenLength(name.alias);
        if (alias >= plain || plain - alias <= bestSaving || !name.aliasFits) continue;
        word->alias[i] = true;
        const std::size_t after = excess(program, file, needs);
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

// Every alias that shortens its component taken.
Word shortest(Word word) {
  if (word.asWritten) return word;
  for (std::size_t i = 0; i < word.components.size(); ++i) {
    if (!word.alias[i] && aliasShortens(word.components[i])) word.alias[i] = true;
  }
  return word;
}

bool movable(const Word* word) {
  return word != nullptr && !word->asWritten && word->components.size() > 1;
}

// The words, some of them on drives of their own for the run.
struct Placed {
  std::optional<Word> program;
  Word file;
  std::vector<host::RunDrive> runDrives;
};

// `word` as it stands on a drive `letter` made of its folder: its last component alone.
Word onDriveOfItsOwn(const Word& word, char letter) {
  Word moved = word;
  moved.drive = letter;
  moved.components.assign(word.components.end() - 1, word.components.end());
  moved.alias.assign(word.alias.end() - 1, word.alias.end());
  return moved;
}

// The words with FILE's and PROGRAM's folders on drives of their own as asked (one drive when
// they share the folder); nothing when one cannot be moved or no letter is free.
std::optional<Placed> place(const host::Drives& drives, const std::optional<Word>& program,
                            const Word& file, bool moveFile, bool moveProgram) {
  const bool sameFolder = movable(&file) && movable(program ? &*program : nullptr) &&
                          file.hostFolder() == program->hostFolder();
  if (sameFolder && (moveFile || moveProgram)) moveFile = moveProgram = true;
  Placed placed{program, file, {}};
  if (moveFile) {
    const char letter = movable(&file) ? drives.freeDriveLetter() : 0;
    if (letter == 0) return std::nullopt;
    placed.file = onDriveOfItsOwn(file, letter);
    placed.runDrives.push_back({letter, fs::path(file.hostFolder())});
  }
  if (moveProgram) {
    if (!movable(program ? &*program : nullptr)) return std::nullopt;
    std::string taken;
    for (const host::RunDrive& drive : placed.runDrives) taken += drive.letter;
    const char letter = sameFolder ? taken.front() : drives.freeDriveLetter(taken);
    if (letter == 0) return std::nullopt;
    placed.program = onDriveOfItsOwn(*program, letter);
    if (!sameFolder) placed.runDrives.push_back({letter, fs::path(program->hostFolder())});
  }
  return placed;
}

// The needs of the entries of FILE's lists (its own and its alias's, which its last component
// may take) that can launch on the shortest target tv can make; an entry that cannot would end
// the run only if it were chosen.
Needs needsFor(const host::Drives& drives, const Word& file, const std::string& shortestTarget) {
  std::set<std::string> lists = {launch::listNameOf(file.text())};
  if (!file.components.empty()) lists.insert(launch::listNameOf(file.components.back().alias));
  Needs needs;
  for (const std::string& list : lists) {
    launch::visitListEntries(listedFile(drives, list), [&](std::string_view entry) {
      if (entry.empty()) return;
      const launch::ProgramParts parts = launch::splitProgramPath(entry);
      std::optional<std::string>& longest = launch::isBatchName(entry) ? needs.call : needs.plain;
      // Only a name longer than the longest kept so far can change what is needed.
      if (longest && writtenLength(parts.programFile) <= writtenLength(*longest)) return;
      if (!launch::choiceFits(
              {parts.driveSpec, parts.dirPath, entry, parts.programFile, shortestTarget})) {
        return;
      }
      keepLonger(longest, parts.programFile);
    });
  }
  if (launch::fits({launch::programLine(kNewProgramRoom, ProgramForm::Plain, shortestTarget)})) {
    keepLonger(needs.plain, kNewProgramRoom);
  }
  return needs;
}

std::string limit() { return std::to_string(host::kMaxCommandLine) + " characters"; }

// Why nothing could launch on FILE's shortest target.
std::string fileTooLong(const host::Drives& drives, const Word& file) {
  if (file.asWritten) {
    return "the DOS path " + *file.asWritten + " is too long for a launch line of " + limit() +
           " with any program";
  }
  if (movable(&file) && drives.freeDriveLetter() == 0) {
    return "the path " + file.host +
           " is too long for a DOS command line even with short names, and no drive letter is "
           "free to give its folder a drive of its own";
  }
  return "the file name \"" + file.host.substr(file.host.rfind('/') + 1) +
         "\" is too long for a launch line of " + limit() +
         " with any program, even with its short name on a drive of its own";
}

}  // namespace

host::Result<std::vector<host::RunDrive>> sizeWords(const host::Drives& drives,
                                                    std::optional<Word>& program, Word& file) {
  std::optional<Placed> tightest;
  for (const auto& [moveFile, moveProgram] :
       {std::pair{true, true}, std::pair{true, false}, std::pair{false, true}}) {
    if (!tightest) tightest = place(drives, program, file, moveFile, moveProgram);
  }
  if (!tightest) tightest = Placed{program, file, {}};
  tightest->file = shortest(tightest->file);
  if (tightest->program) tightest->program = shortest(*tightest->program);
  const std::string shortestTarget = tightest->file.text();
  const Word* shortestProgram = tightest->program ? &*tightest->program : nullptr;

  if (launch::overLimit(commandLine(nullptr, tightest->file)) > 0) {
    return host::Failure{fileTooLong(drives, file)};
  }
  if (const std::string line = commandLine(shortestProgram, tightest->file);
      launch::overLimit(line) > 0) {
    return host::Failure{"the program and the file make a command line of " +
                         std::to_string(line.size()) + " characters even with short names (" +
                         limit() + " at most)"};
  }
  if (shortestProgram != nullptr && !launch::fits(programLines(*shortestProgram, shortestTarget))) {
    return host::Failure{
        "the program " + (program->asWritten ? *program->asWritten : program->host) +
        " cannot be launched: its launch lines would pass " + limit() + " even with short names"};
  }
  Needs needs = needsFor(drives, file, shortestTarget);
  if (!needs.plain && !needs.call && !program) return host::Failure{fileTooLong(drives, file)};
  const bool roomForCall =
      launch::fits({launch::programLine(kNewProgramRoom, ProgramForm::Call, shortestTarget)});

  // Aliases first; a drive of its own only for a path that stays too long with them. Room for a
  // batch added with New is kept where aliases alone make it, never at the price of a drive.
  for (const auto& [moveFile, moveProgram] : {std::pair{false, false}, std::pair{true, false},
                                              std::pair{false, true}, std::pair{true, true}}) {
    const std::optional<Placed> placed = place(drives, program, file, moveFile, moveProgram);
    if (!placed) continue;
    for (const bool withCallRoom : {true, false}) {
      if (withCallRoom && (!roomForCall || moveFile || moveProgram)) continue;
      needs.roomForCall = withCallRoom;
      Placed tried = *placed;
      if (fit(tried.program ? &*tried.program : nullptr, tried.file, needs)) {
        program = std::move(tried.program);
        file = std::move(tried.file);
        return std::move(tried.runDrives);
      }
    }
  }
  return host::Failure{fileTooLong(drives, file)};
}

}  // namespace tv::app

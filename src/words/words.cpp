#include "words/words.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "host/dos_names.h"
#include "host/home.h"
#include "host/text.h"
#include "launch/launch_lines.h"
#include "launch/list_file.h"
#include "os/search_path.h"
#include "shell/command_text.h"

namespace tv::app {

namespace fs = std::filesystem;
namespace {

using launch::ProgramForm;
using launch::writtenLength;

// One DOS word of tv's: an absolute DOS path as the user wrote it, or a host path's components on
// a drive, each by its plain name or its alias.
struct Word {
  std::optional<std::string> asWritten;
  char drive = 0;
  std::vector<host::DosName> components;
  std::vector<bool> alias;
  std::string host;  // absolute and normal

  // The folder that holds the host path, as text.
  std::string_view hostFolder() const;

  const std::string& name(std::size_t i) const {
    return alias[i] ? components[i].alias : components[i].plain;
  }
  std::string text() const;
};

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

// Sizes FILE's and PROGRAM's words for the launch lines the chooser may write with them, exactly
// as it writes them: those of every listed entry that could launch at all on the shortest target
// tv can make, PROGRAM's, room for a program added with New, and tv's own command line. Words
// first take aliases, largest saving first; a path still too long gets a drive of its own for its
// folder (a free letter from Y: down). An entry that no target could launch is left to end the
// run should it be chosen; PROGRAM, or a target with which nothing could launch, is refused.
// The drives of their own it gave folders for the run, or, when nothing could ever launch, what
// is too long.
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
  struct stat followed {};
  bool looked = false;
  host::HostPath list = drives.toHost(host::listFilePath(listName), followed, looked);
  if (list.error == host::DosError::None && !looked) {
    looked = ::stat(list.path.c_str(), &followed) == 0;
  }
  if (list.error != host::DosError::None || !looked || !S_ISREG(followed.st_mode)) {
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

// A FILE given as a URL.

namespace {

// The scheme of a URL ("https" of "https://..."), as RFC 3986 spells one; empty when the word
// does not start with one. A single letter is a drive, not a scheme.
std::string_view schemeOf(std::string_view word) {
  const std::size_t colon = word.find(':');
  if (colon == std::string_view::npos || colon < 2) return {};
  const std::string_view scheme = word.substr(0, colon);
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(scheme.front())) return {};
  for (const char c : scheme) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return scheme;
}

bool isOpaqueScheme(std::string_view scheme) {
  static constexpr std::string_view kSchemes[] = {"mailto",     "news",   "tel",   "urn", "data",
                                                  "magnet",     "sms",    "about", "sip", "xmpp",
                                                  "javascript", "callto", "geo",   "irc"};
  return std::any_of(std::begin(kSchemes), std::end(kSchemes),
                     [&](std::string_view known) { return host::sameIgnoringCase(known, scheme); });
}

}  // namespace

UrlWord readUrlWord(std::string_view word) {
  const std::string_view scheme = schemeOf(word);
  if (scheme.empty()) return {};
  const std::string_view rest = word.substr(scheme.size() + 1);
  if (!host::sameIgnoringCase(scheme, "file")) {
    if (rest.starts_with("//") || isOpaqueScheme(scheme)) {
      return {UrlWord::Kind::Refused, "",
              std::string(word) + " is a URL, not a file: tv opens files of this machine only"};
    }
    return {};
  }
  std::string_view path = rest;
  if (rest.starts_with("//")) {
    const std::size_t slash = rest.find('/', 2);
    const std::string_view host =
        rest.substr(2, slash == std::string_view::npos ? slash : slash - 2);
    if (!host.empty() && !host::sameIgnoringCase(host, "localhost")) {
      return {
          UrlWord::Kind::Refused, "",
          std::string(word) + " names a file on " + std::string(host) + ", not on this machine"};
    }
    path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  const std::optional<std::string> decoded = host::percentDecoded(path);
  if (!path.starts_with('/') || !decoded || decoded->find('\0') != std::string::npos) {
    return {UrlWord::Kind::Refused, "", std::string(word) + " is not a file URI that names a file"};
  }
  return {UrlWord::Kind::File, *decoded, ""};
}

}  // namespace tv::app

#include "words.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

#include "host/home.h"
#include "host/search_path.h"
#include "host/text.h"
#include "shell/command_text.h"

namespace tv::app {

namespace fs = std::filesystem;

namespace {

// The length of a text as the chooser writes it into the launch batch, every "%" doubled.
std::size_t writtenLength(std::string_view text) {
  return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '%'));
}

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
  std::string folder() const {
    if (asWritten) {
      const std::size_t cut = asWritten->rfind('\\');
      return cut <= 2 ? "\\" : asWritten->substr(2, cut - 2);
    }
    std::string text;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) text += "\\" + name(i);
    return text.empty() ? "\\" : text;
  }
  std::string fileName() const {
    if (asWritten) return asWritten->substr(asWritten->rfind('\\') + 1);
    return components.empty() ? std::string() : name(components.size() - 1);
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

// What the lines tv and the chooser write take beyond 124 characters, summed: tv's command line,
// the longest launch line and the program's CD line. The longest launch line is the Call form,
// which holds the target twice, with the longest program file name the chooser may put before
// it; without `callForm`, the plain form "@PROGRAM TARGET".
std::size_t excess(const Word* program, const Word& file, std::size_t longestListed,
                   bool callForm) {
  std::size_t over = 0;
  auto limit = [&](std::size_t length) {
    if (length > host::kMaxCommandLine) over += length - host::kMaxCommandLine;
  };
  const std::string target = file.text();
  limit(host::kLaunchBatchPath.size() + (program ? 1 + program->text().size() : 0) + 1 +
        target.size());
  std::size_t longest = std::max<std::size_t>(longestListed, 12);
  if (program) longest = std::max(longest, writtenLength(program->fileName()));
  if (callForm) {
    const std::string_view base =
        std::string_view(target).substr(0, target.size() >= 4 ? target.size() - 4 : target.size());
    limit(std::string_view("@Call ").size() + longest + 1 + writtenLength(target) + 1 +
          writtenLength(base));
  } else {
    limit(1 + longest + 1 + writtenLength(target));
  }
  if (program) limit(writtenLength("@CD" + program->folder()));
  return over;
}

// Takes aliases, largest saving first (nearest the root on ties, the file's before the
// program's), where they shorten a line still too long, until every line fits; false when no
// alias is left that helps.
bool fit(Word* program, Word& file, std::size_t longestListed, bool callForm) {
  std::size_t over = excess(program, file, longestListed, callForm);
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
        const std::size_t after = excess(program, file, longestListed, callForm);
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

bool isBatchName(std::string_view name) {
  return name.size() >= 4 && host::upperCased(name.substr(name.size() - 4)) == ".BAT";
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

}  // namespace

std::string listNameOf(const std::string& word) {
  const std::size_t nameStart = word.find_last_of("\\:");
  const std::string fileName = nameStart == std::string::npos ? word : word.substr(nameStart + 1);
  const std::size_t lastDot = fileName.rfind('.');
  const std::string extension =
      lastDot == std::string::npos ? fileName : fileName.substr(lastDot + 1);
  return extension.empty() ? "___" : host::upperCased(extension);
}

std::optional<std::string> programDosPath(const host::Drives& drives, const fs::path& program) {
  Word word;
  if (!programWordOf(drives, program, word).empty()) return std::nullopt;
  return word.text();
}

std::optional<std::string> readWholeFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char block[4096];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

void visitListedProgramNames(const host::Drives& drives, const std::string& listName,
                             const std::function<void(std::string_view)>& visit) {
  std::error_code error;
  host::HostPath list = drives.toHost(host::listFilePath(listName));
  if (list.error != host::DosError::None || !fs::is_regular_file(list.path, error)) {
    list = drives.toHost(host::kTemplateListPath);
  }
  const auto visitLine = [&](std::string_view field) {
    field.remove_prefix(std::min(field.find_first_not_of(" \t"), field.size()));
    if (!field.empty() && field.front() == '"') field.remove_prefix(1);
    if (!field.empty() && field.back() == '"') field.remove_suffix(1);
    const std::size_t cut = field.rfind('\\');
    if (!field.empty()) visit(cut == std::string_view::npos ? field : field.substr(cut + 1));
  };
  // Read a block at a time, so that a long list is never held whole: only a line cut by the
  // end of a block waits for the next.
  const int fd = ::open(list.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string pending;
  constexpr std::size_t kBlock = 64 * 1024;
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
  for (;;) {
    const ssize_t got = ::read(fd, block.get(), kBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(block.get(), static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find_first_of("\r\n", start)) != std::string::npos;) {
      visitLine(std::string_view(pending).substr(start, end - start));
      start = end + 1;
    }
    pending.erase(0, start);
  }
  ::close(fd);
  visitLine(pending);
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
    programWord.emplace();
    if (host::isAbsoluteDosPath(*program)) {
      programWord->asWritten = *program;
    } else {
      std::error_code error;
      const fs::file_status status = fs::status(*program, error);
      fs::path hostPath;
      if (program->find('/') != std::string::npos ||
          (fs::exists(status) && !fs::is_directory(status))) {
        if (!fs::exists(status) || fs::is_directory(status)) {
          return fail(*program + ": no such program", 1);
        }
        hostPath = *program;
      } else if (std::optional<fs::path> found = host::findProgram(
                     *program, host::searchFolders(searchPath, host::RelativeFolders::Kept))) {
        hostPath = *found;
      } else {
        return fail(*program + ": no such program on PATH", 1);
      }
      if (std::string problem = programWordOf(drives, hostPath, *programWord); !problem.empty()) {
        return fail(problem, 1);
      }
    }
  }

  Word fileWord;
  if (host::isAbsoluteDosPath(file)) {
    fileWord.asWritten = file;
  } else if (std::string error = wordOf(drives, file, fileWord); !error.empty()) {
    return fail(error, 1);
  }

  // The list the file uses, for the longest program name the chooser may write before it. Its
  // last component may yet change to its alias, which may name another list.
  std::set<std::string> lists = {listNameOf(fileWord.text())};
  if (!fileWord.components.empty()) {
    lists.insert(listNameOf(fileWord.components.back().alias));
  }
  std::size_t longestListed = 0;
  bool batchListed = false;
  for (const std::string& list : lists) {
    visitListedProgramNames(drives, list, [&](std::string_view name) {
      longestListed = std::max(longestListed, writtenLength(name));
      batchListed = batchListed || isBatchName(name);
    });
  }

  Word* programPtr = programWord ? &*programWord : nullptr;
  const std::optional<Word> programAsMade = programWord;
  const Word fileAsMade = fileWord;
  if (!fit(programPtr, fileWord, longestListed, true)) {
    // Sized for a batch program that neither PROGRAM nor the list names, a target could hardly
    // pass 54 characters; it is enough that the plain launch line fits. A batch program added
    // later with New that would not fit is refused by the chooser with "Bad file name".
    programWord = programAsMade;
    fileWord = fileAsMade;
    programPtr = programWord ? &*programWord : nullptr;
    if (batchListed || (programWord && isBatchName(programWord->fileName())) ||
        !fit(programPtr, fileWord, longestListed, false)) {
      return fail("the path " + (fileWord.asWritten ? file : fileWord.host.string()) +
                      " is too long for a DOS command line, even with short names (" +
                      std::to_string(host::kMaxCommandLine) + " characters at most)",
                  1);
    }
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

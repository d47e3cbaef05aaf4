#include "shell/shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "host/dos_error.h"
#include "host/host_names.h"
#include "host/text.h"
#include "os/file_copy.h"
#include "os/posix.h"
#include "shell/command_text.h"

namespace tv::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The file-name part of a DOS path: after its last '\' or ':'.
std::string_view namePart(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool isBatchFile(const fs::path& hostFile) {
  return host::isBatchName(hostFile.filename().string());
}

host::DosError startFailure(int err) {
  // A file that is no program, or a script whose interpreter is missing.
  if (err == ENOEXEC || err == ENOENT) return host::DosError::BadCommand;
  return host::fromErrno(err);
}

}  // namespace

std::string hostArgument(const host::Drives& drives, std::string_view word) {
  // A word tv made stands for the exact host file the user named.
  if (std::optional<std::string> named = host::mappedHostPath(word)) return std::move(*named);
  if (host::isAbsoluteDosPath(word)) {
    const host::HostPath host = drives.toHost(word);
    if (host.error == host::DosError::None) return host.path.string();
  }
  return std::string(word);
}

namespace {

struct FoundProgram {
  fs::path path;
  FileIdentity identity;
};

std::optional<FoundProgram> findProgramFile(const host::Drives& drives, std::string_view word) {
  if (word.empty()) return std::nullopt;
  std::vector<std::string> candidates;
  const std::string_view name = namePart(word);
  if (name.find('.') == std::string_view::npos) {
    for (std::string_view extension : {".COM", ".EXE", ".BAT"}) {
      candidates.push_back(std::string(word) + std::string(extension));
    }
  }
  candidates.emplace_back(word);
  for (const std::string& candidate : candidates) {
    // The one look at the file serves the start as well: the run knows the program by it.
    struct stat status {};
    bool looked = false;
    host::HostPath host = drives.toHost(candidate, status, looked);
    if (host.error != host::DosError::None) continue;
    if ((looked || ::stat(host.path.c_str(), &status) == 0) && S_ISREG(status.st_mode)) {
      return FoundProgram{std::move(host.path), {status.st_dev, status.st_ino}};
    }
  }
  return std::nullopt;
}

}  // namespace

fs::path findProgram(const host::Drives& drives, std::string_view word) {
  std::optional<FoundProgram> found = findProgramFile(drives, word);
  return found ? std::move(found->path) : fs::path();
}

Shell::Shell(host::Drives& drives, Environment& environment)
    : drives_(drives), environment_(environment) {}

void Shell::run(std::string_view line) {
  if (line.size() > kMaxCommandLine) {
    fail(host::DosError::CommandLineTooLong);
    return;
  }
  // Taken as it stands: it hands a batch its arguments, which must not redirect.
  carryOut(line);
  runBatches(0);
  forgetDrives();
}

void Shell::runBatches(std::size_t depth) {
  while (batches_.size() > depth && !exited_) {
    LineReader& reader = *batches_.back().reader;
    const std::optional<BatchLine> raw = reader.read();
    if (!raw) {
      // A batch rewritten by someone else ends without a word: its lines are not ours to run.
      if (reader.end() == ReadEnd::Missing) fail(host::DosError::BatchFileMissing);
      endBatch();
      continue;
    }
    runBatchLine(*raw);
  }
}

void Shell::readDrivesOnce() {
  if (!driveReading_) driveReading_.emplace(drives_);
}

void Shell::runBatchLine(const BatchLine& raw) {
  readDrivesOnce();
  if (raw.tooLong) {
    // A label may be as long as it likes; any other line this long cannot be carried out.
    if (!labelName(stripEchoPrefix(raw.text).text)) fail(host::DosError::CommandLineTooLong);
    return;
  }
  const std::string line = substitute(raw.text);
  const BatchLineText stripped = stripEchoPrefix(line);
  if (stripped.text.empty() || labelName(stripped.text)) return;
  if (echo_ && !stripped.silent) {
    // As DOS shows a batch line: a blank line, the prompt, the line after substitution.
    environment_.write(std::string(kLineEnd) + prompt() + std::string(stripped.text) +
                       std::string(kLineEnd));
  }
  if (stripped.text.size() > kMaxCommandLine) {
    fail(host::DosError::CommandLineTooLong);
    return;
  }
  // Redirections are read from the line as the file holds it, so that no expansion redirects.
  const std::string_view written = stripEchoPrefix(raw.text).text;
  if (hasRedirection(written) && parseCommand(written).builtin != Builtin::Rem) {
    carryStages(written);
    return;
  }
  carryOut(stripped.text);
}

std::string Shell::substitute(std::string_view text) const {
  // Only a % can start an expansion; most lines hold none.
  if (text.find('%') == std::string_view::npos) return std::string(text);
  return substituteArguments(text, batches_.back().arguments,
                             [this](std::string_view name) { return environment_.variable(name); });
}

void Shell::carryOut(std::string_view line) {
  if (exited_) return;
  readDrivesOnce();
  const Command command = parseCommand(line);
  if (command.word.empty()) return;
  if (const std::optional<char> drive = driveChange(command)) {
    // A drive's start folder may have no DOS name: where the change went is not known here.
    inCurrentDirectory_ = false;
    if (drives_.changeDrive(*drive) != host::DosError::None) fail(host::DosError::InvalidDrive);
    return;
  }
  switch (command.builtin) {
    case Builtin::Rem:
      return;
    case Builtin::Echo:
      echoCommand(command.tail);
      return;
    case Builtin::Goto:
      gotoCommand(command.tail);
      return;
    case Builtin::If:
      ifCommand(command.tail);
      return;
    case Builtin::Cd:
      changeDirectoryCommand(command.tail);
      return;
    case Builtin::Copy:
      copyCommand(command.tail);
      return;
    case Builtin::Set:
      setCommand(command.tail);
      return;
    case Builtin::Shift:
      shiftCommand();
      return;
    case Builtin::For:
      forCommand(command.tail);
      return;
    case Builtin::Pause:
      pauseCommand();
      return;
    case Builtin::Cls:
      if (outputFd_ < 0) environment_.clearScreen();
      return;
    case Builtin::Exit:
      exited_ = true;
      return;
    case Builtin::Type:
      typeCommand(command.tail);
      return;
    case Builtin::Del:
      deleteCommand(command.tail);
      return;
    case Builtin::Ren:
      renameCommand(command.tail);
      return;
    case Builtin::Md:
      makeDirectoryCommand(command.tail);
      return;
    case Builtin::Rd:
      removeDirectoryCommand(command.tail);
      return;
    case Builtin::Call: {
      const Command called = parseCommand(command.tail);
      if (called.builtin == Builtin::None && !driveChange(called)) {
        if (!called.word.empty()) startProgram(called.word, called.tail, true);
      } else {
        carryOut(command.tail);
      }
      return;
    }
    case Builtin::None:
      startProgram(command.word, command.tail, false);
      return;
  }
}

void Shell::changeDirectoryCommand(std::string_view tail) {
  const std::string_view path = trim(tail);
  const bool driveOnly = path.size() == 2 && path[1] == ':';
  if (path.empty() || driveOnly) {
    const char drive = driveOnly ? host::upperCased(path.substr(0, 1))[0] : drives_.currentDrive();
    if (drives_.driveFolder(drive).empty()) {
      fail(host::DosError::InvalidDrive);
      return;
    }
    say(std::string{drive, ':'} + host::upperCased(drives_.currentDirectory(drive)));
    return;
  }
  const host::DosError error = drives_.changeDirectory(path);
  const bool namesOtherDrive =
      path.size() >= 2 && path[1] == ':' && host::upperAscii(path[0]) != drives_.currentDrive();
  if (error == host::DosError::None && !namesOtherDrive) inCurrentDirectory_ = true;
  if (error == host::DosError::InvalidDrive) {
    fail(host::DosError::InvalidDrive);
  } else if (error != host::DosError::None) {
    fail(host::DosError::InvalidDirectory);
  }
}

void Shell::startProgram(const std::string& word, const std::string& tail, bool call) {
  std::optional<FoundProgram> found = findProgramFile(drives_, word);
  if (!found) {
    fail(host::DosError::BadCommand);
    return;
  }
  if (isBatchFile(found->path)) {
    startBatch(found->path, word, tail, call);
    return;
  }
  ProgramStart start;
  start.program = std::move(found->path);
  start.identity = found->identity;
  for (const std::string& argument : splitWords(tail)) {
    start.arguments.push_back(hostArgument(drives_, argument));
  }
  bool current = false;
  start.workingDirectory = workingDirectory(word, current);
  start.inWorkingDirectory = current && inCurrentDirectory_;
  start.commandTail = tail;
  start.inputFd = inputFd_;
  start.outputFd = outputFd_;
  releaseBatches();
  const ProgramResult result = environment_.run(start);
  if (result.startErrno != 0) {
    fail(startFailure(result.startErrno));
    return;
  }
  errorLevel_ = result.exitCode;
  failedSinceProgram_ = false;
  lastFailure_ = host::DosError::None;
}

fs::path Shell::workingDirectory(std::string_view word, bool& currentDirectory) const {
  currentDirectory = false;
  const char current = drives_.currentDrive();
  const bool namesDrive = word.size() >= 2 && word[1] == ':';
  const fs::path folder = drives_.driveFolder(namesDrive ? word[0] : current);
  // A host program is at home anywhere: it starts where the user stood, so what it saves by a
  // bare name lands there.
  if (folder.has_root_directory() && folder.relative_path().empty()) {
    fs::path start = environment_.startFolder();
    if (!start.empty()) return start;
  }
  currentDirectory = true;
  return drives_.toHost(std::string{current, ':'} + drives_.currentDirectory(current)).path;
}

void Shell::startBatch(const fs::path& hostFile, const std::string& word, const std::string& tail,
                       bool call) {
  if (call && batches_.size() >= kMaxBatchNesting) {
    fail(host::DosError::BatchNestingTooDeep);
    return;
  }
  Batch batch;
  batch.reader = environment_.openBatch(hostFile);
  batch.arguments.push_back(word);
  for (std::string& argument : splitWords(tail)) batch.arguments.push_back(std::move(argument));
  if (call || batches_.empty()) {
    batch.echoAtStart = echo_;
    batches_.push_back(std::move(batch));
  } else {
    batch.echoAtStart = batches_.back().echoAtStart;
    batches_.back() = std::move(batch);
  }
}

void Shell::releaseBatches() {
  // The program may rewrite any batch that is running, not only the innermost.
  for (Batch& batch : batches_) batch.reader->release();
  forgetDrives();
}

void Shell::endBatch() {
  echo_ = batches_.back().echoAtStart;
  batches_.pop_back();
}

void Shell::say(std::string_view line) { put(std::string(line) + std::string(kLineEnd)); }

void Shell::put(std::string_view text) {
  if (outputFd_ >= 0) {
    os::writeAll(outputFd_, text);
  } else {
    environment_.write(text);
  }
}

void Shell::fail(host::DosError error, std::string_view detail) {
  // To the line's output, as COMMAND.COM writes them: "DEL *.TMP > NUL" says nothing.
  say(detail.empty() ? std::string(host::message(error))
                     : std::string(host::message(error)) + " - " + std::string(detail));
  failedSinceProgram_ = true;
  lastFailure_ = error;
}

bool Shell::takesWords(const std::vector<std::string>& words, std::size_t least, std::size_t most) {
  if (words.size() < least) {
    fail(host::DosError::RequiredParameterMissing);
    return false;
  }
  if (words.size() > most) {
    fail(host::DosError::TooManyParameters);
    return false;
  }
  return true;
}

std::string Shell::prompt() const {
  const char drive = drives_.currentDrive();
  return std::string{drive, ':'} + host::upperCased(drives_.currentDirectory(drive)) + ">";
}

}  // namespace tv::shell

#include "shell/shell.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "host/dos_error.h"
#include "host/host_names.h"
#include "shell/command_text.h"

namespace tv::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTooLong = "Command line too long (more than 124 characters)";

// The file-name part of a DOS path: after its last '\' or ':'.
std::string_view namePart(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool isBatchFile(const fs::path& hostFile) {
  return sameIgnoringCase(hostFile.extension().string(), ".BAT");
}

std::string startFailure(int err) {
  // A file that is no program, or a script whose interpreter is missing.
  if (err == ENOEXEC || err == ENOENT) return "Bad command or file name";
  return std::string(host::message(host::fromErrno(err)));
}

}  // namespace

fs::path findProgram(const host::Drives& drives, std::string_view word) {
  if (word.empty()) return {};
  std::vector<std::string> candidates;
  const std::string_view name = namePart(word);
  if (name.find('.') == std::string_view::npos) {
    for (std::string_view extension : {".COM", ".EXE", ".BAT"}) {
      candidates.push_back(std::string(word) + std::string(extension));
    }
  }
  candidates.emplace_back(word);
  for (const std::string& candidate : candidates) {
    const host::HostPath host = drives.toHost(candidate);
    if (host.error != host::DosError::None) continue;
    std::error_code ec;
    if (fs::is_regular_file(host.path, ec)) return host.path;
  }
  return {};
}

Shell::Shell(host::Drives& drives, Environment& environment)
    : drives_(drives), environment_(environment) {}

void Shell::run(std::string_view line) {
  if (line.size() > kMaxCommandLine) {
    say(kTooLong);
    return;
  }
  carryOut(line);
  while (!batches_.empty()) {
    std::optional<std::string> raw = batches_.back().reader->read();
    if (!raw) {
      if (batches_.back().reader->missing()) say("Batch file missing");
      endBatch();
      continue;
    }
    runBatchLine(*raw);
  }
}

void Shell::runBatchLine(std::string_view raw) {
  const std::string line = substituteArguments(raw, batches_.back().arguments);
  const BatchLineText stripped = stripEchoPrefix(line);
  if (stripped.text.empty() || labelName(stripped.text)) return;
  if (echo_ && !stripped.silent) {
    // As DOS shows a batch line: a blank line, the prompt, the line after substitution.
    environment_.write(std::string(kLineEnd) + prompt() + std::string(stripped.text) +
                       std::string(kLineEnd));
  }
  if (stripped.text.size() > kMaxCommandLine) {
    say(kTooLong);
    return;
  }
  carryOut(stripped.text);
}

void Shell::carryOut(std::string_view line) {
  const Command command = parseCommand(line);
  if (command.word.empty()) return;
  if (const std::optional<char> drive = driveChange(command)) {
    if (drives_.changeDrive(*drive) != host::DosError::None) say("Invalid drive specification");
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

void Shell::echoCommand(std::string_view tail) {
  const EchoRequest request = parseEcho(tail);
  switch (request.kind) {
    case EchoRequest::Kind::ShowState:
      say(echo_ ? "ECHO is on" : "ECHO is off");
      return;
    case EchoRequest::Kind::On:
      echo_ = true;
      return;
    case EchoRequest::Kind::Off:
      echo_ = false;
      return;
    case EchoRequest::Kind::Text:
      say(request.text);
      return;
  }
}

void Shell::changeDirectoryCommand(std::string_view tail) {
  const std::string_view path = trim(tail);
  const bool driveOnly = path.size() == 2 && path[1] == ':';
  if (path.empty() || driveOnly) {
    const char drive = driveOnly ? upperAscii(path.substr(0, 1))[0] : drives_.currentDrive();
    if (drives_.driveFolder(drive).empty()) {
      say("Invalid drive specification");
      return;
    }
    say(std::string{drive, ':'} + upperAscii(drives_.currentDirectory(drive)));
    return;
  }
  const host::DosError error = drives_.changeDirectory(path);
  if (error == host::DosError::InvalidDrive) {
    say("Invalid drive specification");
  } else if (error != host::DosError::None) {
    say("Invalid directory");
  }
}

void Shell::copyCommand(std::string_view tail) {
  std::vector<std::string> names;
  for (std::string& word : splitWords(tail)) {
    // /A, /B, /V and /Y change nothing for one file copied byte for byte.
    if (word.front() != '/') names.push_back(std::move(word));
  }
  if (names.empty()) {
    say("Required parameter missing");
    return;
  }
  if (names.size() > 2) {
    say("Too many parameters");
    return;
  }
  const host::HostPath source = drives_.toHost(names[0]);
  std::error_code ec;
  if (source.error != host::DosError::None || !fs::is_regular_file(source.path, ec)) {
    say(source.error == host::DosError::InvalidDrive ? "Invalid drive specification"
                                                     : "File not found");
    say("        0 file(s) copied");
    return;
  }
  // Without a target the file comes into the current directory, as in DOS.
  host::HostPath target = drives_.toHost(names.size() == 2 ? names[1] : ".");
  if (target.error != host::DosError::None) {
    say(host::message(target.error));
    say("        0 file(s) copied");
    return;
  }
  if (fs::is_directory(target.path, ec)) target.path /= source.path.filename();
  if (fs::exists(target.path, ec) && fs::equivalent(source.path, target.path, ec)) {
    say("File cannot be copied onto itself");
    say("        0 file(s) copied");
    return;
  }
  fs::copy_file(source.path, target.path, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    const int err = ec.value();
    say(err == ENOENT ? host::message(host::DosError::PathNotFound)
                      : host::message(host::fromErrno(err)));
    say("        0 file(s) copied");
    return;
  }
  say("        1 file(s) copied");
}

void Shell::gotoCommand(std::string_view tail) {
  if (batches_.empty()) return;  // a single command line has nowhere to jump
  const std::string label = gotoLabel(tail);
  LineReader& reader = *batches_.back().reader;
  reader.rewind();
  while (const std::optional<std::string> line = reader.read()) {
    const std::optional<std::string> name = labelName(*line);
    if (name && !label.empty() && sameIgnoringCase(*name, label)) return;
  }
  if (!reader.missing())
    say("Label not found");
  else
    say("Batch file missing");
  endBatch();
}

void Shell::ifCommand(std::string_view tail) {
  const std::optional<Condition> condition = parseCondition(tail);
  if (!condition) {
    say("Syntax error");
    return;
  }
  bool holds = false;
  if (condition->exist) {
    const host::HostPath path = drives_.toHost(condition->left);
    std::error_code ec;
    holds = path.error == host::DosError::None && fs::exists(path.path, ec);
  } else {
    holds = condition->left == condition->right;
  }
  if (holds != condition->negate) carryOut(condition->command);
}

void Shell::startProgram(const std::string& word, const std::string& tail, bool call) {
  const fs::path found = findProgram(drives_, word);
  if (found.empty()) {
    say("Bad command or file name");
    return;
  }
  if (isBatchFile(found)) {
    startBatch(found, word, tail, call);
    return;
  }
  ProgramStart start;
  start.program = found;
  for (std::string& argument : splitWords(tail)) {
    // A word tv made stands for the exact host file the user named.
    if (std::optional<std::string> named = host::mappedHostPath(argument)) {
      argument = std::move(*named);
    } else if (host::isAbsoluteDosPath(argument)) {
      const host::HostPath host = drives_.toHost(argument);
      if (host.error == host::DosError::None) argument = host.path.string();
    }
    start.arguments.push_back(std::move(argument));
  }
  const char drive = drives_.currentDrive();
  start.workingDirectory =
      drives_.toHost(std::string{drive, ':'} + drives_.currentDirectory(drive)).path;
  start.commandTail = tail;
  const ProgramResult result = environment_.run(start);
  if (result.startErrno != 0) {
    say(startFailure(result.startErrno));
    return;
  }
  errorLevel_ = result.exitCode;
}

void Shell::startBatch(const fs::path& hostFile, const std::string& word, const std::string& tail,
                       bool call) {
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

void Shell::endBatch() {
  echo_ = batches_.back().echoAtStart;
  batches_.pop_back();
}

void Shell::say(std::string_view line) {
  environment_.write(std::string(line) + std::string(kLineEnd));
}

std::string Shell::prompt() const {
  const char drive = drives_.currentDrive();
  return std::string{drive, ':'} + upperAscii(drives_.currentDirectory(drive)) + ">";
}

}  // namespace tv::shell

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "host/dos_error.h"
#include "host/text.h"
#include "os/posix.h"
#include "os/retry.h"
#include "shell/command_text.h"
#include "shell/shell.h"
#include "shell/wildcards.h"

namespace tv::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// A DOS device name in a path: "NUL", "C:\DATA\NUL", "NUL.TXT" all name the one device.
bool namesDevice(std::string_view path, std::string_view device) {
  const PathParts parts = splitDosPath(path);
  const std::string_view name = parts.name;
  return sameIgnoringCase(name.substr(0, name.find('.')), device);
}

}  // namespace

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

void Shell::gotoCommand(std::string_view tail) {
  if (batches_.empty()) return;  // a single command line has nowhere to jump
  forgetDrives();
  const std::string label = gotoLabel(tail);
  LineReader& reader = *batches_.back().reader;
  if (!label.empty() && reader.seekLabel(label)) return;
  if (label.empty() || reader.end() == ReadEnd::EndOfFile) {
    fail(host::DosError::LabelNotFound);
  } else if (reader.end() == ReadEnd::Missing) {
    fail(host::DosError::BatchFileMissing);
  }
  endBatch();
}

void Shell::ifCommand(std::string_view tail) {
  const std::optional<Condition> condition = parseCondition(tail);
  if (!condition) {
    fail(host::DosError::SyntaxError);
    return;
  }
  bool holds = false;
  switch (condition->kind) {
    case Condition::Kind::Exist:
      holds = isExistingPath(condition->left);
      break;
    case Condition::Kind::ErrorLevel:
      holds = errorLevel_ >= condition->level;
      break;
    case Condition::Kind::Compare:
      holds = condition->left == condition->right;
      break;
  }
  if (holds != condition->negate) carryOut(condition->command);
}

bool Shell::isExistingPath(std::string_view path) const {
  // As DOS: a name ending in "\" names no file, and a folder's NUL is there when the folder is.
  if (path.empty() || path.back() == '\\') return false;
  const PathParts parts = splitDosPath(path);
  std::error_code ec;
  if (namesDevice(path, "NUL")) {
    const host::HostPath folder = drives_.toHost(folderPath(parts.folder));
    return folder.error == host::DosError::None && fs::is_directory(folder.path, ec);
  }
  if (hasWildcards(parts.name)) {
    const host::HostPath folder = drives_.toHost(folderPath(parts.folder));
    if (folder.error != host::DosError::None) return false;
    return !matchingFiles(drives_, folder.path, parts.name).empty();
  }
  struct stat followed {};
  bool looked = false;
  const host::HostPath host = drives_.toHost(path, followed, looked);
  return host.error == host::DosError::None && (looked || fs::exists(host.path, ec));
}

void Shell::setCommand(std::string_view tail) {
  const std::string_view text = trimLeft(tail);
  if (text.empty()) {
    for (const std::string& variable : environment_.variables()) say(variable);
    return;
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    fail(host::DosError::SyntaxError);
    return;
  }
  environment_.setVariable(text.substr(0, equals), text.substr(equals + 1));
}

void Shell::shiftCommand() {
  if (batches_.empty()) return;
  std::vector<std::string>& arguments = batches_.back().arguments;
  if (!arguments.empty()) arguments.erase(arguments.begin());
}

void Shell::forCommand(std::string_view tail) {
  if (inLoop_) {
    fail(host::DosError::ForNested);
    return;
  }
  const std::optional<ForLoop> loop = parseFor(tail);
  if (!loop) {
    fail(host::DosError::SyntaxError);
    return;
  }
  const auto once = [&](std::string_view value) {
    const std::size_t depth = batches_.size();
    inLoop_ = true;
    carryOut(substituteLoopVariable(loop->command, loop->variable, value));
    inLoop_ = false;
    // A batch that the command CALLs runs to its end before the next value, as in DOS.
    if (batches_.size() > depth) runBatches(depth);
  };
  for (const std::string& item : loop->set) {
    if (exited_) return;
    const PathParts parts = splitDosPath(item);
    if (!hasWildcards(parts.name)) {
      once(item);
      continue;
    }
    const host::HostPath folder = drives_.toHost(folderPath(parts.folder));
    if (folder.error != host::DosError::None) continue;
    for (const FoundEntry& file : matchingFiles(drives_, folder.path, parts.name)) {
      if (exited_) return;
      once(parts.folder + file.word);
    }
  }
}

void Shell::pauseCommand() {
  say("Press any key to continue . . .");
  if (inputFd_ >= 0) {
    readInputByte();
  } else {
    environment_.waitForKey();
  }
  put(kLineEnd);
}

std::optional<char> Shell::readInputByte() {
  char c = 0;
  const int fd = inputFd_ >= 0 ? inputFd_ : STDIN_FILENO;
  if (os::retryOnInterrupt([&] { return ::read(fd, &c, 1); }) == 1) return c;
  return std::nullopt;
}

bool Shell::confirmed(std::string_view question) {
  put(question);
  // The answer is a line; its first letter counts.
  std::string answer;
  while (const std::optional<char> c = readInputByte()) {
    if (*c == '\n') break;
    if (*c != '\r') answer += *c;
  }
  if (inputFd_ >= 0) put(answer);
  put(kLineEnd);
  const std::string_view word = trimLeft(answer);
  return !word.empty() && host::upperAscii(word.front()) == 'Y';
}

void Shell::carryStages(std::string_view line) {
  std::optional<std::vector<Stage>> stages = splitStages(line);
  if (!stages) {
    fail(host::DosError::SyntaxError);
    return;
  }
  const int outerInput = inputFd_;
  const int outerOutput = outputFd_;
  os::FileDescriptor piped;  // what the stage before wrote for this one to read
  for (std::size_t i = 0; i < stages->size() && !exited_; ++i) {
    Stage& stage = (*stages)[i];
    const bool namesInput = !stage.input.empty();
    const bool namesOutput = !stage.output.empty();
    stage.command = substitute(stage.command);
    stage.input = substitute(stage.input);
    stage.output = substitute(stage.output);
    // A name that expands to nothing names no file.
    if (namesInput && stage.input.empty()) {
      fail(host::DosError::FileNotFound);
      return;
    }
    if (namesOutput && stage.output.empty()) {
      fail(host::DosError::FileCreationError);
      return;
    }
    os::FileDescriptor input = std::move(piped);
    if (!stage.input.empty() && !namesDevice(stage.input, "CON")) {
      const host::HostPath file = namesDevice(stage.input, "NUL") ? host::HostPath{"/dev/null"}
                                                                  : drives_.toHost(stage.input);
      input = os::FileDescriptor(file.error == host::DosError::None
                                     ? ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)
                                     : -1);
      if (input.get() < 0) {
        fail(host::DosError::FileNotFound);
        return;
      }
    }
    const bool last = i + 1 == stages->size();
    os::FileDescriptor output;
    if (!stage.output.empty() && !namesDevice(stage.output, "CON")) {
      const bool null = namesDevice(stage.output, "NUL");
      const host::HostPath file = null ? host::HostPath{"/dev/null"} : drives_.toHost(stage.output);
      if (!null) releaseBatches();
      const int flags =
          O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (stage.append ? O_APPEND : O_TRUNC);
      output = os::FileDescriptor(
          file.error == host::DosError::None ? ::open(file.path.c_str(), flags, 0666) : -1);
      if (output.get() < 0) {
        fail(host::DosError::FileCreationError);
        return;
      }
      // The next command of a pipe then reads nothing.
      if (!last) piped = os::FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    const bool toPipe = !last && output.get() < 0 && piped.get() < 0;
    if (toPipe) {
      // As DOS pipes: the output goes to a temporary file, read by the next command once this
      // one has ended. It has no name, so nothing is left behind.
      output = os::FileDescriptor(::memfd_create("tvshell-pipe", MFD_CLOEXEC));
      if (output.get() < 0) {
        fail(host::DosError::FileCreationError);
        return;
      }
    }
    inputFd_ = input.get() >= 0 ? input.get() : outerInput;
    outputFd_ = output.get() >= 0 ? output.get() : outerOutput;
    carryOut(stage.command);
    inputFd_ = outerInput;
    outputFd_ = outerOutput;
    if (toPipe) {
      ::lseek(output.get(), 0, SEEK_SET);
      piped = std::move(output);
    }
  }
}

}  // namespace tv::shell

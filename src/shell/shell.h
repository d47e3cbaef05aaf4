#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/drives.h"
#include "shell/line_reader.h"

namespace tv::shell {

// A file as the kernel knows it, links followed: every path that leads to it gives the same.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A host program as the interpreter starts it.
struct ProgramStart {
  std::filesystem::path program;
  // The file `program` led to when the interpreter found it; nothing when not known.
  std::optional<FileIdentity> identity;
  // The command tail split at blanks, absolute DOS paths on mapped drives turned into host paths.
  std::vector<std::string> arguments;
  // For a program on the drive whose folder is the host's root (where host programs live), the
  // host folder that the interpreter was started from; for any other, the host folder of the
  // current directory of the current drive, as DOS starts a program.
  std::filesystem::path workingDirectory;
  // The interpreter's host working directory is `workingDirectory` already (a CD took it there).
  bool inWorkingDirectory = false;
  // The text after the program name exactly as written: what DOS hands a program.
  std::string commandTail;
  // Where the line sends the program's standard input and output (a redirection or a pipe);
  // -1 for the interpreter's own.
  int inputFd = -1;
  int outputFd = -1;
};

struct ProgramResult {
  int exitCode = 0;
  int startErrno = 0;  // not 0 when the program could not be started at all
};

// What the interpreter needs of the world around it, so that tests can stand in for it.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::unique_ptr<LineReader> openBatch(const std::filesystem::path& hostFile) = 0;
  // Runs the program to its end.
  virtual ProgramResult run(const ProgramStart& start) = 0;
  virtual void write(std::string_view text) = 0;
  // The host folder that the interpreter was started from (where the user stood); empty when
  // it is not known.
  virtual std::filesystem::path startFolder() const = 0;

  // The variables every program started gets. By default they are the process's own: a name is
  // found without regard to case (its spelling in capitals first), a SET keeps the spelling of
  // a variable that is there and gives a new one its name in capitals, as DOS does.
  virtual std::optional<std::string> variable(std::string_view name) const;
  // An empty value removes the variable.
  virtual void setVariable(std::string_view name, std::string_view value);
  // Every variable as NAME=value.
  virtual std::vector<std::string> variables() const;
  // PAUSE: waits for one key on the standard input (a terminal's is read without waiting for a
  // line end); the end of the input ends the wait.
  virtual void waitForKey();
  // CLS: clears the screen and puts the cursor at its top left.
  virtual void clearScreen();
};

// The DOS-style command interpreter: single command lines and the batch files they start.
class Shell {
 public:
  Shell(host::Drives& drives, Environment& environment);

  // Carries out one command line as "/C" does, and every batch that it starts, to the end.
  void run(std::string_view line);

  // The exit code of the last program run.
  int errorLevel() const { return errorLevel_; }
  // What "/C" exits with: 1 when a command after the last program started failed with a
  // message, else that program's exit code (0 when none ran).
  int exitStatus() const { return failedSinceProgram_ ? 1 : errorLevel_; }
  // The message of the last failure since the last program started; None when there was none.
  host::DosError lastFailure() const { return lastFailure_; }
  bool echo() const { return echo_; }

 private:
  struct Batch {
    std::unique_ptr<LineReader> reader;
    std::vector<std::string> arguments;  // %0 is the name the batch was started by
    bool echoAtStart = true;             // given back when a CALLed batch ends
  };

  // Carries out the lines of the batches until no more than `depth` are left.
  void runBatches(std::size_t depth);
  void runBatchLine(const BatchLine& raw);
  // A batch line with its redirections and pipes, read before its parts are substituted, so
  // that what an expansion brings in is text.
  void carryStages(std::string_view line);
  void carryOut(std::string_view line);
  std::string substitute(std::string_view text) const;
  bool isExistingPath(std::string_view path) const;
  void echoCommand(std::string_view tail);
  void changeDirectoryCommand(std::string_view tail);
  void copyCommand(std::string_view tail);
  void copyMatching(const std::string& source, const std::string& target);
  void gotoCommand(std::string_view tail);
  void ifCommand(std::string_view tail);
  void setCommand(std::string_view tail);
  void shiftCommand();
  void forCommand(std::string_view tail);
  void pauseCommand();
  void typeCommand(std::string_view tail);
  void deleteCommand(std::string_view tail);
  void renameCommand(std::string_view tail);
  void makeDirectoryCommand(std::string_view tail);
  void removeDirectoryCommand(std::string_view tail);
  // Asks the question of DEL *.* and reads the answer: true for Y.
  bool confirmed(std::string_view question);
  // One byte of the standard input as the line has it; nothing at its end.
  std::optional<char> readInputByte();
  void startProgram(const std::string& word, const std::string& tail, bool call);
  // Where a program that `word` names starts on the host; `current` tells whether that is the
  // current directory of the current drive.
  std::filesystem::path workingDirectory(std::string_view word, bool& current) const;
  void startBatch(const std::filesystem::path& hostFile, const std::string& word,
                  const std::string& tail, bool call);
  void endBatch();
  // Before a program or a COPY: the batches are read anew afterwards, and the drives' links.
  void releaseBatches();
  void say(std::string_view line);
  // Writes to the output of the line being carried out.
  void put(std::string_view text);
  // Says why a command failed (with `detail` after the message); the exit status tells it too.
  void fail(host::DosError error, std::string_view detail = {});
  // Whether a command got `least` to `most` words; else says which way it failed.
  bool takesWords(const std::vector<std::string>& words, std::size_t least, std::size_t most);
  void failCopy(host::DosError error);
  std::string prompt() const;

  // One reading of the drives' links from a line up to the next program start, COPY or jump:
  // the lines between change no link, a program may, and a loop sees the links anew each round.
  void readDrivesOnce();
  void forgetDrives() {
    driveReading_.reset();
    inCurrentDirectory_ = false;
  }

  host::Drives& drives_;
  Environment& environment_;
  std::optional<host::Drives::OneReading> driveReading_;
  // The host working directory is the current directory of the current drive as this reading
  // of the drives finds it: a CD on the current drive went there.
  bool inCurrentDirectory_ = false;
  // The innermost batch is at the back; CALL pushes, a batch named without CALL replaces it.
  std::vector<Batch> batches_;
  bool echo_ = true;
  int errorLevel_ = 0;
  bool failedSinceProgram_ = false;
  host::DosError lastFailure_ = host::DosError::None;
  // The standard input and output of the line being carried out; -1 for the interpreter's own.
  int inputFd_ = -1;
  int outputFd_ = -1;
  bool inLoop_ = false;  // a FOR is being carried out: DOS nests none in another
  bool exited_ = false;  // EXIT ended the interpreter
};

// How deep CALLs may nest. Each level holds little (a reader's position and the arguments), but
// a batch that calls itself must end with a message, not when memory runs out.
inline constexpr std::size_t kMaxBatchNesting = 32;

// What a host program gets for one word of its command tail: a word of tv's host-name map becomes
// the host path behind it, an absolute DOS path on a mapped drive its host path, any other word
// stays as written.
std::string hostArgument(const host::Drives& drives, std::string_view word);

// Where a command word leads: a .COM, .EXE or .BAT name, or a host program with no extension.
// Empty when nothing is found.
std::filesystem::path findProgram(const host::Drives& drives, std::string_view word);

}  // namespace tv::shell

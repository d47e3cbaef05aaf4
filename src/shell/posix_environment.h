#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/drives.h"
#include "shell/shell.h"

namespace tv::shell {

// The interpreter's own DOS path, for COMSPEC: "C:\COMMAND.COM" when the prefix has one, else the
// DOS path of `selfExe`, else (outside every drive) the host path itself.
std::string interpreterDosPath(const host::Drives& drives, const std::filesystem::path& selfExe);

// Where the first interpreter of a run was started, for the chooser and the interpreters started
// under it, which stand elsewhere by then (the batch changed directory); no host program gets it.
// It is TAVELORN_START_DIR (host::kStartFolderVariable); TAVELORN_CMDTAIL
// (host::kCommandTailVariable) is the command tail DOS hands a program.

// The real world: batch files on disk, host programs started directly (no host shell in
// between) on the inherited terminal, messages to standard output.
class PosixEnvironment final : public Environment {
 public:
  // The start folder is TAVELORN_START_DIR when it names one, else the working directory now.
  explicit PosixEnvironment(std::string comspec);

  std::unique_ptr<LineReader> openBatch(const std::filesystem::path& hostFile) override;
  // The child gets COMSPEC and TAVELORN_CMDTAIL on top of this process's environment.
  ProgramResult run(const ProgramStart& start) override;
  void write(std::string_view text) override;
  std::filesystem::path startFolder() const override { return startFolder_; }

  // A program this executable carries: a start of `file` runs `body` with the program's
  // arguments, set up as the exec of `file` would be, instead of loading `file` again: in a
  // copy of this process, or, with `inThisProcess`, inside this one (os::runCarriedHere) for
  // its first start and by loading `file` for any later one, since a program's first run leaves
  // its state behind.
  using CarriedProgram = std::function<int(const std::vector<std::string>& arguments)>;
  void carry(std::filesystem::path file, CarriedProgram body, bool inThisProcess = false);

  // From now on a program that a signal ends leaves the terminal on standard input in the modes
  // it had before that program started, and when it was the chooser also with the normal
  // screen, no mouse reports and a visible cursor: for an interpreter that nothing else stands
  // guard over (tvshell /C, the DOS-style road).
  void restoreTerminalAfterSignals() { restoresTerminal_ = true; }

 private:
  std::string comspec_;
  std::filesystem::path startFolder_;
  // The carried program's file, looked at once.
  std::optional<FileIdentity> carriedIdentity_;
  CarriedProgram carriedBody_;
  bool carriedHere_ = false;
  bool restoresTerminal_ = false;
};

}  // namespace tv::shell

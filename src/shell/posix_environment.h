#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "host/drives.h"
#include "shell/shell.h"

namespace tv::shell {

// The interpreter's own DOS path, for COMSPEC: "C:\COMMAND.COM" when the prefix has one, else the
// DOS path of `selfExe`, else (outside every drive) the host path itself.
std::string interpreterDosPath(const host::Drives& drives, const std::filesystem::path& selfExe);

// The real world: batch files on disk, host programs started directly (no host shell in
// between) on the inherited terminal, messages to standard output.
class PosixEnvironment final : public Environment {
 public:
  explicit PosixEnvironment(std::string comspec) : comspec_(std::move(comspec)) {}

  std::unique_ptr<LineReader> openBatch(const std::filesystem::path& hostFile) override;
  // The child gets COMSPEC and TAVELORN_CMDTAIL on top of this process's environment.
  ProgramResult run(const ProgramStart& start) override;
  void write(std::string_view text) override;

 private:
  std::string comspec_;
};

}  // namespace tv::shell

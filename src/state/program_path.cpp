#include "state/program_path.h"

#include <cstddef>
#include <string>

#include "launch/launch_lines.h"
#include "state/run_state.h"

namespace tv {

void splitProgramPath() {
  const std::string& highlighted = entryAt(state.selRow + state.topRow);
  if (!highlighted.empty()) {
    state.programPath = highlighted;
  }
  launch::ProgramParts parts = launch::splitProgramPath(state.programPath);
  state.driveSpec = std::move(parts.driveSpec);
  state.dirPath = std::move(parts.dirPath);
  state.programFile = std::move(parts.programFile);
}

}  // namespace tv

#include "state/program_path.h"

#include <string>

#include "state/run_state.h"

namespace tv {

void takeHighlightedProgram() {
  const std::string& highlighted = entryAt(state.selRow + state.topRow);
  if (!highlighted.empty()) {
    state.programPath = highlighted;
  }
}

}  // namespace tv

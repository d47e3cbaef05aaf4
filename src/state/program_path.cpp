#include "state/program_path.h"

#include <cstddef>
#include <string>

#include "state/run_state.h"

namespace tv {

void splitProgramPath() {
  const std::string& highlighted =
      state.entries[static_cast<std::size_t>(state.selRow + state.topRow)];
  if (!highlighted.empty()) {
    state.programPath = highlighted;
  }
  state.driveSpec.clear();
  state.dirPath.clear();
  state.programFile.clear();

  const std::string& path = state.programPath;
  std::size_t first = 0;
  while (first < path.size() && path[first] != '\\') {
    state.driveSpec += path[first];
    ++first;
  }
  std::size_t last = path.size();
  while (last > 0 && path[last - 1] != '\\') {
    state.programFile.insert(state.programFile.begin(), path[last - 1]);
    --last;
  }
  // With no "\" at all, first is the length and last is 0; with one, last - 1 == first.
  if (first < path.size() && last > 0 && last - 1 > first) {
    state.dirPath = path.substr(first, last - 1 - first);
  }
  if (state.dirPath.empty()) {
    state.dirPath = "\\";
  }
}

}  // namespace tv

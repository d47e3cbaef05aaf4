#include "state/program_path.h"

#include <cstddef>
#include <string>

#include "state/run_state.h"

namespace tv {

void splitProgramPath() {
  const std::string& highlighted = entryAt(state.selRow + state.topRow);
  if (!highlighted.empty()) {
    state.programPath = highlighted;
  }
  state.driveSpec.clear();
  state.dirPath.clear();
  state.programFile.clear();

  const std::string& path = state.programPath;
  // Found once from each end: building the parts a character at a time would cost time in the
  // square of the length for a long entry.
  const std::size_t firstSlash = path.find('\\');
  const std::size_t first = firstSlash == std::string::npos ? path.size() : firstSlash;
  state.driveSpec = path.substr(0, first);
  const std::size_t lastSlash = path.rfind('\\');
  const std::size_t last = lastSlash == std::string::npos ? 0 : lastSlash + 1;
  state.programFile = path.substr(last);
  // With no "\" at all, first is the length and last is 0; with one, last - 1 == first.
  if (first < path.size() && last > 0 && last - 1 > first) {
    state.dirPath = path.substr(first, last - 1 - first);
  }
  if (state.dirPath.empty()) {
    state.dirPath = "\\";
  }
}

}  // namespace tv

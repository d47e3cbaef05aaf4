#include "state/run_state.h"

#include <unistd.h>

#include <cstddef>

namespace tv {

// Built into the program image rather than at start: its thousand entries are touched only as
// they are used.
constinit RunState state;

std::string& entryAt(int slot) {
  // A negative slot turns into one far past the end.
  return state.entries.at(static_cast<std::size_t>(slot));
}

void resetRunState() {
  if (state.unreadRest.fd >= 0) ::close(state.unreadRest.fd);
  if (state.loadedList.fd >= 0) ::close(state.loadedList.fd);
  state = RunState{};
}

}  // namespace tv

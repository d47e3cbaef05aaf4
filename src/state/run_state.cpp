#include "state/run_state.h"

#include <unistd.h>

namespace tv {

RunState state;

void resetRunState() {
  if (state.unreadRest.fd >= 0) ::close(state.unreadRest.fd);
  state = RunState{};
}

}  // namespace tv

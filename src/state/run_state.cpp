#include "state/run_state.h"

namespace tv {

RunState state;

void resetRunState() { state = RunState{}; }

}  // namespace tv

#include "control/chooser.h"

#include "console/console.h"
#include "control/launch_batch.h"
#include "control/main_loop.h"
#include "control/start_up.h"
#include "state/program_path.h"
#include "state/run_state.h"

namespace tv {

void runChooser() {
  startUp();
  mainLoop();
  exitSequence();
}

bool runFirstEntry() {
  startUp();
  takeHighlightedProgram();
  if (state.programPath.empty()) {
    state.key.clear();
    writeLaunchBatch();
    finishProgram();
    return false;
  }
  state.key = "O";
  exitSequence();
  return true;
}

}  // namespace tv

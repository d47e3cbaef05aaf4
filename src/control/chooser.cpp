#include "control/chooser.h"

#include "control/launch_batch.h"
#include "control/main_loop.h"
#include "control/start_up.h"

namespace tv {

void runChooser() {
  startUp();
  mainLoop();
  exitSequence();
}

}  // namespace tv

#include "control/start_up.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/fatal_stop.h"
#include "control/launch_batch.h"
#include "host/drives.h"
#include "host/home.h"
#include "launch/batch_file.h"
#include "launch/batch_form.h"
#include "launch/launch_guard.h"
#include "launch/launch_lines.h"
#include "lists/assoc_list.h"
#include "os/temporary_file.h"
#include "screen/frame.h"
#include "screen/list_view.h"
#include "state/layout.h"
#include "state/run_state.h"

namespace tv {

void parseCommandLine() {
  const std::string& line = state.commandLine;
  const std::size_t firstBlank = line.find(' ');
  state.programPath = line.substr(0, firstBlank);
  const std::size_t lastBlank = line.rfind(' ');
  state.targetFile = lastBlank == std::string::npos ? line : line.substr(lastBlank + 1);

  if (state.targetFile == state.programPath) {
    state.programPath.clear();
  }
  if (state.targetFile.empty() && !state.programPath.empty()) {
    state.targetFile = state.programPath;
    state.programPath.clear();
  }
  if (state.targetFile.empty()) {
    return;
  }

  state.listName = launch::listNameOf(state.targetFile);
}

void startUp() {
  // One operation on the drives, up to the loaded list: each link is read once for it.
  const host::Drives::OneReading reading(host::processDrives());
  // Before anything can fail: whatever ends this run, a kill included, the interpreter resuming
  // after the chooser's line must find no launch lines of an earlier run. The cut leaves the
  // head, which needs no room on the disk; the guard puts the whole base form back on the ends
  // that can still write.
  const host::HostPath batch = host::processDrives().toHost(host::kLaunchBatchPath);
  if (batch.error == host::DosError::None) {
    launch::armLaunchGuard(batch.path, launch::baseForm());
    if (const host::Status cut = launch::cutToHead(batch.path); !cut) {
      fatalStop(host::fromErrno(cut.failure().err));
    }
    // Saves that a death interrupted leave their temporary files here; a run's own folder is
    // new, and tv empties it when the run ends.
    if (batch.path != host::processDrives().runBatch()) {
      os::removeLeftoverTemporaries(batch.path.parent_path());
    }
  }

  changeDirectory("c:\\");
  tone(800, 0.5);
  drawStartScreen();
  state.commandLine = commandTail();
  parseCommandLine();
  if (state.targetFile.empty()) {
    exitWithoutList();
  }

  setColor(15, 1);
  locate(layout::kTitleRow, layout::kTitleColumn);
  putText(" Tovrendalquishbury ");
  loadList();
  // A program named on the command line is shown with no row highlighted; otherwise the first
  // row is, and the drawing takes its entry over as the program.
  state.selRow = state.programPath.empty() ? 1 : 0;
  drawList();
}

}  // namespace tv

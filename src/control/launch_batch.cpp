#include "control/launch_batch.h"

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/fatal_stop.h"
#include "console/files.h"
#include "host/home.h"
#include "host/text.h"
#include "launch/batch_form.h"
#include "launch/launch_guard.h"
#include "launch/launch_lines.h"
#include "lists/assoc_list.h"
#include "state/program_path.h"
#include "state/run_state.h"

namespace tv {

void writeLaunchBatch() {
  const bool ok = host::upperCased(state.key) == "O";
  std::vector<std::string> lines;
  if (ok) {
    const launch::ProgramParts parts = launch::splitProgramPath(state.programPath);
    lines = launch::launchLines(
        {parts.driveSpec, parts.dirPath, state.programPath, parts.programFile, state.targetFile});
    // The interpreter would refuse a longer line and go on as if nothing had been chosen; a line
    // end inside one would run the rest of a name as a command of its own.
    if (!launch::fits(lines)) fatalStop(host::DosError::BadFileName);
  }
  openOutput(host::kLaunchBatchPath);
  for (std::string_view line : launch::kHeadLines) {
    writeLine(line);
  }
  for (const std::string& line : lines) {
    writeLine(line);
  }
  for (std::string_view line : launch::kTailLines) {
    writeLine(line);
  }
  // The interpreter reads it from memory at once, and tv puts it back in its base form before
  // every run, so a copy on the disk would buy nothing after a crash: it is not forced there.
  closeTransientFile();
  launch::disarmLaunchGuard();
}

namespace {

// The launch batch written and the screen left as the interpreter's next lines expect it.
void writeBatchAndClear() {
  writeLaunchBatch();
  setColor(15, 1);
  clearScreen();
}

}  // namespace

void exitWithoutList() {
  writeBatchAndClear();
  endProgram();
}

void exitSequence() {
  // The choice is the entry highlighted now, whatever the last drawing showed; taken before the
  // save, which may change the list.
  takeHighlightedProgram();
  saveList();
  writeBatchAndClear();
  // The run's last step: the program ends by returning from it.
  finishProgram();
}

}  // namespace tv

#include "control/launch_batch.h"

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/fatal_stop.h"
#include "console/files.h"
#include "host/home.h"
#include "host/launch_guard.h"
#include "host/text.h"
#include "lists/assoc_list.h"
#include "state/run_state.h"

namespace tv {

namespace {

// A line end or an end-of-file byte inside a launch line would cut it in two for the
// interpreter, and the rest of the name would run as a command of its own.
bool cutsALine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\x1A\0", 4)) != std::string_view::npos;
}

}  // namespace

void writeLaunchBatch() {
  const bool ok = host::upperCased(state.key) == "O";
  if (ok && (cutsALine(state.driveSpec) || cutsALine(state.dirPath) ||
             cutsALine(state.programFile) || cutsALine(state.targetFile))) {
    fatalStop(host::DosError::BadFileName);
  }
  openOutput(host::kLaunchBatchPath);
  for (std::string_view line : host::kLaunchBatchHeadLines) {
    writeLine(line);
  }
  if (ok) {
    writeLine("@" + state.driveSpec);
    writeLine("@CD" + state.dirPath);
    const std::string& path = state.programPath;
    const std::string lastFour =
        host::upperCased(path.size() > 4 ? path.substr(path.size() - 4) : path);
    if (lastFour == ".BAT") {
      const std::string& target = state.targetFile;
      // A name too short to lose four characters is handed over whole.
      const std::string baseName =
          target.size() >= 4 ? target.substr(0, target.size() - 4) : target;
      writeLine("@Call " + state.programFile + " " + target + " " + baseName);
    } else {
      writeLine("@" + state.programFile + " " + state.targetFile);
    }
  }
  for (std::string_view line : host::kLaunchBatchTailLines) {
    writeLine(line);
  }
  closeFile();
  host::disarmLaunchGuard();
}

void exitWithoutList() {
  writeLaunchBatch();
  setColor(15, 1);
  clearScreen();
  endProgram();
}

void exitSequence() {
  saveList();
  exitWithoutList();
}

}  // namespace tv

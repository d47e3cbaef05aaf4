#include "control/launch_batch.h"

#include <string>
#include <string_view>
#include <vector>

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

// The interpreter reads "%" and a digit as a batch argument: "MY%20NOTES.TXT" would open
// MY0NOTES.TXT. Doubled, every "%" reaches the program as one.
std::string doubledPercents(std::string_view text) {
  std::string written;
  for (char c : text) {
    written += c;
    if (c == '%') written += '%';
  }
  return written;
}

// The lines that run the chosen program on the target, as they are written.
std::vector<std::string> launchLines() {
  std::vector<std::string> lines = {"@" + state.driveSpec, "@CD" + state.dirPath};
  const std::string& path = state.programPath;
  const std::string lastFour =
      host::upperCased(path.size() > 4 ? path.substr(path.size() - 4) : path);
  if (lastFour == ".BAT") {
    const std::string& target = state.targetFile;
    // A name too short to lose four characters is handed over whole.
    const std::string baseName = target.size() >= 4 ? target.substr(0, target.size() - 4) : target;
    lines.push_back("@Call " + state.programFile + " " + target + " " + baseName);
  } else {
    lines.push_back("@" + state.programFile + " " + state.targetFile);
  }
  for (std::string& line : lines) line = doubledPercents(line);
  return lines;
}

}  // namespace

void writeLaunchBatch() {
  const bool ok = host::upperCased(state.key) == "O";
  std::vector<std::string> lines;
  if (ok) {
    if (cutsALine(state.driveSpec) || cutsALine(state.dirPath) || cutsALine(state.programFile) ||
        cutsALine(state.targetFile)) {
      fatalStop(host::DosError::BadFileName);
    }
    lines = launchLines();
    // The interpreter refuses a longer line, and would go on as if nothing had been chosen.
    for (const std::string& line : lines) {
      if (line.size() > host::kMaxCommandLine) fatalStop(host::DosError::BadFileName);
    }
  }
  openOutput(host::kLaunchBatchPath);
  for (std::string_view line : host::kLaunchBatchHeadLines) {
    writeLine(line);
  }
  for (const std::string& line : lines) {
    writeLine(line);
  }
  for (std::string_view line : host::kLaunchBatchTailLines) {
    writeLine(line);
  }
  // The interpreter reads it from memory at once, and tv puts it back in its base form before
  // every run, so a copy on the disk would buy nothing after a crash: it is not forced there.
  closeTransientFile();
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

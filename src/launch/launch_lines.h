#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/text.h"

namespace tv::launch {

// A program path as the launch lines take it apart: "C:\UTIL\ED" is drive "C:", folder "\UTIL"
// and file "ED". The folder is "\" when the path names none.
struct ProgramParts {
  std::string driveSpec;
  std::string dirPath;
  std::string programFile;
};
ProgramParts splitProgramPath(std::string_view path);

using host::isBatchName;

// How the program line hands the target over. A batch program is called, so that the launch
// batch goes on after it, with the target and its base name (the target without its last four
// characters; a target shorter than that is handed over whole).
enum class ProgramForm { Plain, Call };
ProgramForm formFor(std::string_view programPath);

// The list a target uses: the extension of its file-name part (after the last "\" or ":"), so
// that a dot in a folder name cannot reach the list file's path (C:\MY.DIR\README uses README),
// upper-cased; "___" when there is none to take (NOTES., C:\TEXT\).
std::string listNameOf(std::string_view target);

// The chosen entry and the target, as the chooser holds them (views: the texts outlive it).
struct LaunchChoice {
  std::string_view driveSpec;
  std::string_view dirPath;
  std::string_view programPath;
  std::string_view programFile;
  std::string_view target;
};

// The lines as they are written into the batch: every "%" doubled, since the interpreter reads
// "%" and a digit as a batch argument ("MY%20NOTES.TXT" would open MY0NOTES.TXT).
std::string driveLine(std::string_view driveSpec);
std::string directoryLine(std::string_view dirPath);
std::string programLine(std::string_view programFile, ProgramForm form, std::string_view target);
// The drive line, the directory line and the program line that run the choice.
std::vector<std::string> launchLines(const LaunchChoice& choice);

// The length of a text once written, every "%" doubled.
std::size_t writtenLength(std::string_view text);
// How many characters a written line holds beyond what the interpreter takes; 0 when it fits.
std::size_t overLimit(std::string_view line);
// Whether the interpreter runs every line as written: none longer than 124 characters, none
// holding a line end, a NUL or a Ctrl-Z (which would cut it in two, and the rest of the name
// would run as a command of its own).
bool fits(const std::vector<std::string>& lines);
// fits(launchLines(choice)), counted without writing the lines.
bool choiceFits(const LaunchChoice& choice);

}  // namespace tv::launch

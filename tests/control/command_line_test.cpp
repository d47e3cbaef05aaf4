#include <gtest/gtest.h>

#include <string>

#include "control/start_up.h"
#include "state/run_state.h"

namespace tv {
namespace {

struct ParseCase {
  std::string commandLine;
  std::string programPath;
  std::string targetFile;
  std::string extension;
};

TEST(ParseCommandLine, TakesFirstAndLastWord) {
  const ParseCase cases[] = {
      {"", "", "", ""},
      {"LETTER.TXT", "", "LETTER.TXT", "TXT"},
      {"LETTER.TXT ", "", "LETTER.TXT", "TXT"},
      {"C:\\UTIL\\EDIT.EXE LETTER.TXT", "C:\\UTIL\\EDIT.EXE", "LETTER.TXT", "TXT"},
      {"A.EXE B.TXT C.DOC", "A.EXE", "C.DOC", "DOC"},
      {"A.EXE  B.TXT", "A.EXE", "B.TXT", "TXT"},
      {"A.EXE B.TXT ", "", "A.EXE", "EXE"},
      {"X.TXT X.TXT", "", "X.TXT", "TXT"},
      {"README", "", "README", "README"},
      {"NOTES.", "", "NOTES.", "___"},
      {"ARCHIVE.TAR.GZ", "", "ARCHIVE.TAR.GZ", "GZ"},
      // A tab is an ordinary character, not a word break.
      {"A.EXE\tB.TXT", "", "A.EXE\tB.TXT", "TXT"},
      // Only the file-name part names the list.
      {"C:\\TEXT\\README", "", "C:\\TEXT\\README", "README"},
      {"C:\\MY.DIR\\README", "", "C:\\MY.DIR\\README", "README"},
      {"C:\\MY.DIR\\NOTES.DOC", "", "C:\\MY.DIR\\NOTES.DOC", "DOC"},
      {"A:README.1ST", "", "A:README.1ST", "1ST"},
      {"C:\\TEXT\\", "", "C:\\TEXT\\", "___"},
      {"EDIT.EXE D:", "EDIT.EXE", "D:", "___"},
  };
  for (const ParseCase& c : cases) {
    resetRunState();
    state.commandLine = c.commandLine;
    parseCommandLine();
    EXPECT_EQ(state.programPath, c.programPath) << "command line: [" << c.commandLine << "]";
    EXPECT_EQ(state.targetFile, c.targetFile) << "command line: [" << c.commandLine << "]";
    EXPECT_EQ(state.listName, c.extension) << "command line: [" << c.commandLine << "]";
  }
}

}  // namespace
}  // namespace tv

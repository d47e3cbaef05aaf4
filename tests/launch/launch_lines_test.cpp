#include "launch/launch_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::launch {
namespace {

TEST(SplitProgramPath, SplitsEveryShapeOfPath) {
  struct Case {
    std::string path;
    std::string drive;
    std::string dir;
    std::string file;
  };
  const Case cases[] = {
      {"C:\\UTIL\\EDIT.EXE", "C:", "\\UTIL", "EDIT.EXE"},
      {"C:\\EDIT.EXE", "C:", "\\", "EDIT.EXE"},
      {"C:\\DOS\\UTIL\\EDIT.EXE", "C:", "\\DOS\\UTIL", "EDIT.EXE"},
      {"C:\\UTIL\\", "C:", "\\UTIL", ""},
      {"C:\\", "C:", "\\", ""},
      {"\\UTIL\\EDIT.EXE", "", "\\UTIL", "EDIT.EXE"},
      {"UTIL\\EDIT.EXE", "UTIL", "\\", "EDIT.EXE"},
      {"EDIT.EXE", "EDIT.EXE", "\\", "EDIT.EXE"},
      {"", "", "\\", ""},
      {"C:\\A\\B\\C\\X.EXE", "C:", "\\A\\B\\C", "X.EXE"},
      // Characters stand as they are: no case change, blanks kept.
      {"d: \\my tools\\Ed.exe ", "d: ", "\\my tools", "Ed.exe "},
      {"\\", "", "\\", ""},
      {"\\\\", "", "\\", ""},
  };
  for (const Case& c : cases) {
    const ProgramParts parts = splitProgramPath(c.path);
    EXPECT_EQ(parts.driveSpec, c.drive) << "path: " << c.path;
    EXPECT_EQ(parts.dirPath, c.dir) << "path: " << c.path;
    EXPECT_EQ(parts.programFile, c.file) << "path: " << c.path;
  }
}

// The lines a sizer asks about are the lines the chooser writes: counted as written, "@" and
// every doubled "%" included, and cut by no line end.
TEST(LaunchLines, ALineSetFitsAsItIsWritten) {
  const std::string target(124 - std::string("@EDIT.EXE ").size(), 'A');
  struct Case {
    const char* what;
    LaunchChoice choice;
    bool fits;
  };
  // The choice holds views: every text it names lives as long as the table.
  const std::string longer = target + "A";
  const std::string withPercent = target.substr(1, target.size() - 2) + "%";
  const std::string percentOver = target.substr(1) + "%";
  // "@Call RUN.BAT " and 56 + " " + 52 make 123; one more character in the target makes 125.
  const std::string callTarget(56, 'C');
  const std::string callOver = callTarget + "C";
  const std::string longFolder = "\\" + std::string(121, 'D');
  const std::string callPercent = "%" + callTarget.substr(1);
  const std::string longDrive(124, 'D');
  const std::string drive123(123, 'D');
  const Case cases[] = {
      {"124 characters", {"C:", "\\UTIL", "C:\\UTIL\\EDIT.EXE", "EDIT.EXE", target}, true},
      {"125 characters", {"C:", "\\UTIL", "C:\\UTIL\\EDIT.EXE", "EDIT.EXE", longer}, false},
      {"123, 124 as written",
       {"C:", "\\UTIL", "C:\\UTIL\\EDIT.EXE", "EDIT.EXE", withPercent},
       true},
      {"124, 125 as written",
       {"C:", "\\UTIL", "C:\\UTIL\\EDIT.EXE", "EDIT.EXE", percentOver},
       false},
      {"the Call form holds the target twice",
       {"C:", "\\UTIL", "C:\\UTIL\\RUN.BAT", "RUN.BAT", callTarget},
       true},
      {"one more in the Call form",
       {"C:", "\\UTIL", "C:\\UTIL\\RUN.BAT", "RUN.BAT", callOver},
       false},
      {"a percent counts twice in the target and in its base name",
       {"C:", "\\UTIL", "C:\\UTIL\\RUN.BAT", "RUN.BAT", callPercent},
       false},
      {"a long folder", {"C:", longFolder, "", "E", "A"}, false},
      {"a long drive", {longDrive, "\\", "E", "E", "A"}, false},
      {"a drive of 123", {drive123, "\\", "E", "E", "A"}, true},
      {"a CR in the target", {"C:", "\\UTIL", "C:\\UTIL\\E", "E", "A\rB"}, false},
      {"an LF in the folder", {"C:", "\\U\nX", "C:\\U\nX\\E", "E", "A"}, false},
      {"a NUL in the drive", {std::string_view("C\0", 2), "\\", "E", "E", "A"}, false},
      {"a Ctrl-Z in the program", {"C:", "\\", "C:\\\x1A", "\x1A", "A"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fits(launchLines(c.choice)), c.fits) << c.what;
    EXPECT_EQ(choiceFits(c.choice), c.fits) << c.what << ", counted from the parts";
  }
}

// tv sizes a target for a program it only knows by its file name, in either form.
TEST(LaunchLines, TheProgramLineTakesTheFormItIsGiven) {
  EXPECT_EQ(programLine("ED%1", ProgramForm::Call, "C:\\A%.TXT"),
            "@Call ED%%1 C:\\A%%.TXT C:\\A%%");
  EXPECT_EQ(programLine("RUN.BAT", ProgramForm::Plain, "A.TXT"), "@RUN.BAT A.TXT");
  EXPECT_EQ(formFor("C:\\T\\run.Bat"), ProgramForm::Call);
  EXPECT_EQ(formFor("C:\\X.BAT\\RUN"), ProgramForm::Plain);
  EXPECT_EQ(writtenLength("100%%"), 7u);
}

TEST(ListName, IsTheUpperCasedExtensionOfTheFileNamePart) {
  const struct {
    const char* target;
    const char* list;
  } cases[] = {
      {"letter.txt", "TXT"}, {"C:\\MY.DIR\\README", "README"},
      {"A:read.1st", "1ST"}, {"NOTES.", "___"},
      {"C:\\TEXT\\", "___"}, {"D:", "___"},
      {"a.tar.gz", "GZ"},    {"caf\xC3\xA9.t\xC3\xA9", "T\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(listNameOf(c.target), c.list) << c.target;
}

}  // namespace
}  // namespace tv::launch

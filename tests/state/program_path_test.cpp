#include "state/program_path.h"

#include <gtest/gtest.h>

#include <string>

#include "state/run_state.h"

namespace tv {
namespace {

struct SplitCase {
  std::string path;
  std::string drive;
  std::string dir;
  std::string file;
};

TEST(SplitProgramPath, SplitsEveryShapeOfPath) {
  const SplitCase cases[] = {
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
  for (const SplitCase& c : cases) {
    resetRunState();
    state.programPath = c.path;
    splitProgramPath();
    EXPECT_EQ(state.programPath, c.path) << "path: " << c.path;
    EXPECT_EQ(state.driveSpec, c.drive) << "path: " << c.path;
    EXPECT_EQ(state.dirPath, c.dir) << "path: " << c.path;
    EXPECT_EQ(state.programFile, c.file) << "path: " << c.path;
  }
}

TEST(SplitProgramPath, HighlightedEntryReplacesCommandLineProgram) {
  resetRunState();
  state.programPath = "C:\\DOS\\EDIT.COM";
  state.entries[1] = "C:\\A\\ONE.EXE";
  state.entries[2] = "C:\\B\\TWO.EXE";
  state.entries[3] = "C:\\C\\THREE.EXE";
  state.topRow = 1;
  state.selRow = 2;
  splitProgramPath();
  EXPECT_EQ(state.programPath, "C:\\C\\THREE.EXE");
  EXPECT_EQ(state.dirPath, "\\C");
  EXPECT_EQ(state.programFile, "THREE.EXE");
}

TEST(SplitProgramPath, EmptySlotKeepsPreviousProgramAndParts) {
  resetRunState();
  state.programPath = "C:\\DOS\\EDIT.COM";
  state.entries[1] = "C:\\A\\ONE.EXE";
  // No highlight at the top of the list reads slot 0, which is always empty.
  splitProgramPath();
  EXPECT_EQ(state.programPath, "C:\\DOS\\EDIT.COM");
  EXPECT_EQ(state.driveSpec, "C:");
  EXPECT_EQ(state.dirPath, "\\DOS");
  EXPECT_EQ(state.programFile, "EDIT.COM");

  state.selRow = 1;
  splitProgramPath();
  EXPECT_EQ(state.programPath, "C:\\A\\ONE.EXE");
  state.selRow = 2;  // past the list: an empty slot
  splitProgramPath();
  splitProgramPath();
  EXPECT_EQ(state.programPath, "C:\\A\\ONE.EXE");
  EXPECT_EQ(state.dirPath, "\\A");
  EXPECT_EQ(state.programFile, "ONE.EXE");
}

}  // namespace
}  // namespace tv

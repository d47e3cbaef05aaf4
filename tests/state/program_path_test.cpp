#include "state/program_path.h"

#include <gtest/gtest.h>

#include "state/run_state.h"

namespace tv {
namespace {

TEST(TakeHighlightedProgram, HighlightedEntryReplacesCommandLineProgram) {
  resetRunState();
  state.programPath = "C:\\DOS\\EDIT.COM";
  state.entries[1] = "C:\\A\\ONE.EXE";
  state.entries[2] = "C:\\B\\TWO.EXE";
  state.entries[3] = "C:\\C\\THREE.EXE";
  state.topRow = 1;
  state.selRow = 2;
  takeHighlightedProgram();
  EXPECT_EQ(state.programPath, "C:\\C\\THREE.EXE");
}

TEST(TakeHighlightedProgram, EmptySlotKeepsPreviousProgram) {
  resetRunState();
  state.programPath = "C:\\DOS\\EDIT.COM";
  state.entries[1] = "C:\\A\\ONE.EXE";
  // No highlight at the top of the list reads slot 0, which is always empty.
  takeHighlightedProgram();
  EXPECT_EQ(state.programPath, "C:\\DOS\\EDIT.COM");

  state.selRow = 1;
  takeHighlightedProgram();
  EXPECT_EQ(state.programPath, "C:\\A\\ONE.EXE");
  state.selRow = 2;  // past the list: an empty slot
  takeHighlightedProgram();
  takeHighlightedProgram();
  EXPECT_EQ(state.programPath, "C:\\A\\ONE.EXE");
}

}  // namespace
}  // namespace tv

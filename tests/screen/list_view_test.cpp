#include "screen/list_view.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "screen/frame.h"
#include "screen_support.h"
#include "state/run_state.h"

namespace tv::screen_test {
namespace {

class ListViewTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    drawFrame();
  }

  static void setList(std::initializer_list<const char*> entries) {
    std::int16_t slot = 1;
    for (const char* entry : entries) state.entries[static_cast<std::size_t>(slot++)] = entry;
    state.nextFree = slot;
  }
};

std::string padded(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// Rows 10 to 15 of the scroll bar: the track with its end marks, and the thumb on row `thumb`.
void expectTrack(int thumb, const std::string& context) {
  for (int row = 10; row <= 15; ++row) {
    const std::string track = (row == 10 || row == 15) ? "├─┤" : "│ │";
    EXPECT_EQ(glyphs(row, 63, 65), row == thumb ? "╞═╡" : track) << context << ", row " << row;
    EXPECT_EQ(colours(row, 63, 65), repeatedColour("15/7", 3)) << context << ", row " << row;
  }
  EXPECT_EQ(glyphs(16, 63, 65), "│↓│") << context;
  EXPECT_EQ(glyphs(17, 63, 65), "┴─┘") << context;
}

TEST_F(ListViewTest, ShowsTheHighlightedEntryAsTheProgram) {
  state.targetFile = "C:\\TEXT\\NOTES.TXT";
  setList({"C:\\TOOLS\\VIEW.EXE", "C:\\TOOLS\\EDIT.EXE"});
  state.topRow = 0;
  state.selRow = 2;
  drawList();

  expectGolden("list_example.txt");
  EXPECT_EQ(colours(11, 17, 62), repeatedColour("15/1", 46)) << "the highlight bar";
  for (int row : {10, 12, 13, 14, 15, 16}) {
    EXPECT_EQ(colours(row, 17, 62), repeatedColour("0/7", 46)) << "row " << row;
  }
  expectTrack(13, "10 + 5 * 2 / 3");
  EXPECT_EQ(colours(4, 24, 67), repeatedColour("0/7", 44)) << "Launch field";
  EXPECT_EQ(colours(6, 24, 67), repeatedColour("0/7", 44)) << "Into field";
  EXPECT_EQ(colour(4, 68), "15/7");
  EXPECT_EQ(state.programPath, "C:\\TOOLS\\EDIT.EXE");
}

TEST_F(ListViewTest, ThumbRowHalvesGoToTheEvenRow) {
  struct Case {
    int k;
    int n;
    int row;
  };
  const Case cases[] = {
      {0, 1, 10},
      {0, 7, 10},
      {1, 3, 12},
      {1, 2, 12},
      {3, 10, 12},
      {3, 4, 14},
      {9, 10, 14},
      {1, 1, 15},
      {99, 100, 15},
      {5, 10, 12},
      {7, 10, 14},
      {50, 100, 12},
      // A highlight past the end of the list stays at the bottom of the track.
      {4, 3, 15},
      {20, 2, 15},
  };
  for (const Case& c : cases) {
    resetRunState();
    state.nameFieldWidth = 44;
    state.nextFree = static_cast<std::int16_t>(c.n);
    state.selRow = static_cast<std::int16_t>(c.k > 0 ? 1 : 0);
    state.topRow = static_cast<std::int16_t>(c.k - state.selRow);
    drawList();
    expectTrack(c.row, "k " + std::to_string(c.k) + ", n " + std::to_string(c.n));
  }
}

TEST_F(ListViewTest, EmptyListWithTheFirstRowHighlighted) {
  state.nextFree = 1;
  state.selRow = 1;
  state.programPath = "C:\\UTIL\\EDIT.EXE";
  drawList();
  EXPECT_EQ(glyphs(10, 17, 62), std::string(46, ' '));
  EXPECT_EQ(colours(10, 17, 62), repeatedColour("15/1", 46));
  for (int row = 11; row <= 16; ++row) {
    EXPECT_EQ(glyphs(row, 17, 62), std::string(46, ' ')) << "row " << row;
    EXPECT_EQ(colours(row, 17, 62), repeatedColour("0/7", 46)) << "row " << row;
  }
  expectTrack(15, "empty list");
  EXPECT_EQ(glyphs(6, 24, 67), padded("C:\\UTIL\\EDIT.EXE", 44))
      << "an empty slot takes nothing over";
}

TEST_F(ListViewTest, NoHighlightKeepsTheProgramFromTheCommandLine) {
  setList({"C:\\TOOLS\\VIEW.EXE", "C:\\TOOLS\\EDIT.EXE"});
  state.selRow = 0;
  state.programPath = "C:\\UTIL\\WRITE.EXE";
  state.targetFile = "LETTER.TXT";
  drawList();
  for (int row = 10; row <= 16; ++row) {
    EXPECT_EQ(colours(row, 17, 62), repeatedColour("0/7", 46)) << "row " << row;
  }
  EXPECT_EQ(glyphs(10, 17, 62), padded("  C:\\TOOLS\\VIEW.EXE", 46));
  expectTrack(10, "no highlight");
  EXPECT_EQ(glyphs(6, 24, 67), padded("C:\\UTIL\\WRITE.EXE", 44));
  EXPECT_EQ(glyphs(4, 24, 67), padded("LETTER.TXT", 44));
}

TEST_F(ListViewTest, ScrolledWindowShowsTheSlotsBelowTopRow) {
  setList({"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9"});
  state.topRow = 2;
  state.selRow = 7;
  drawList();
  for (int r = 1; r <= 7; ++r) {
    EXPECT_EQ(glyphs(r + 9, 17, 20), "  A" + std::to_string(r + 2)) << "window row " << r;
  }
  EXPECT_EQ(colours(16, 17, 62), repeatedColour("15/1", 46));
  EXPECT_EQ(state.programPath, "A9");
  expectTrack(14, "k 9, n 10: 14.5 goes to the even row");
}

TEST_F(ListViewTest, EntriesFillFortyFourColumnsAndNoMore) {
  const std::string exact = "C:\\TOOLS\\" + std::string(28, 'X') + "\\ED.EXE";
  ASSERT_EQ(exact.size(), 44U);
  setList({exact.c_str(), "C:\\PROGRAMS\\EDITORS\\TEXT\\FULL SCREEN\\VERSION 2\\BIGEDIT.EXE", ""});
  state.nextFree = 3;
  state.selRow = 2;
  state.targetFile = "C:\\DOCUMENTS\\LETTERS\\TO THE BANK\\ABOUT MY ACCOUNT.TXT";
  drawList();

  EXPECT_EQ(glyphs(10, 17, 62), "  " + exact) << "an entry of 44 leaves no blank";
  // Longer values keep their start and the program's or file's name at the end.
  EXPECT_EQ(glyphs(11, 17, 62), "  C:\\PROGRAM...LL SCREEN\\VERSION 2\\BIGEDIT.EXE");
  EXPECT_EQ(glyphs(6, 24, 67), "C:\\PROGRAM...LL SCREEN\\VERSION 2\\BIGEDIT.EXE");
  EXPECT_EQ(glyphs(4, 24, 67), "C:\\DOCUMEN...O THE BANK\\ABOUT MY ACCOUNT.TXT");
  EXPECT_EQ(state.programPath, "C:\\PROGRAMS\\EDITORS\\TEXT\\FULL SCREEN\\VERSION 2\\BIGEDIT.EXE")
      << "only the picture is shortened";
  EXPECT_EQ(glyphs(4, 68, 69), "│ ") << "the box line after the Launch field";
  EXPECT_EQ(glyphs(6, 68, 69), "│ ");
  EXPECT_EQ(glyphs(12, 17, 62), std::string(46, ' ')) << "an empty slot is 46 blanks";
  expectTrack(13, "long entries");
}

TEST_F(ListViewTest, ScrollArrowsAreNotWritten) {
  // Marks in the arrow cells show whether drawList touches them.
  setColor(4, 2);
  locate(9, 64);
  putText("X");
  locate(16, 64);
  putText("Y");
  setList({"C:\\TOOLS\\VIEW.EXE"});
  state.selRow = 1;
  drawList();
  EXPECT_EQ(glyphs(9, 64, 64) + colour(9, 64), "X4/2");
  EXPECT_EQ(glyphs(16, 64, 64) + colour(16, 64), "Y4/2");
  EXPECT_EQ(glyphs(9, 17, 62), std::string(46, ' ')) << "row 9 of the box stays blank";
}

TEST_F(ListViewTest, MovingTheHighlightMovesTheBarAndTheProgram) {
  setList({"C:\\TOOLS\\VIEWER.EXE", "C:\\UT\\ED.EXE"});
  state.targetFile = "C:\\TEXT\\NOTES.TXT";
  state.selRow = 1;
  drawList();
  EXPECT_EQ(glyphs(6, 24, 67), padded("C:\\TOOLS\\VIEWER.EXE", 44));
  state.selRow = 2;
  drawList();
  EXPECT_EQ(glyphs(6, 24, 67), padded("C:\\UT\\ED.EXE", 44)) << "the longer value is blanked";
  EXPECT_EQ(glyphs(4, 24, 67), padded("C:\\TEXT\\NOTES.TXT", 44));
  EXPECT_EQ(colours(10, 17, 62), repeatedColour("0/7", 46));
  EXPECT_EQ(colours(11, 17, 62), repeatedColour("15/1", 46));
  expectTrack(13, "k 2, n 3");
}

TEST(FitToField, ShortensFromTheMiddle) {
  struct Case {
    std::string value;
    int width;
    std::string shown;
  };
  const Case cases[] = {
      {"C:\\A.EXE", 44, "C:\\A.EXE"},
      {std::string(44, 'x'), 44, std::string(44, 'x')},
      {"0123456789" + std::string(24, '-') + "ABCDEFGHIJ", 44,
       "0123456789" + std::string(24, '-') + "ABCDEFGHIJ"},
      {"0123456789" + std::string(25, '-') + "ABCDEFGHIJ", 44,
       "0123456789..." + std::string(21, '-') + "ABCDEFGHIJ"},
      {"abcdefghijklmnop", 11, "ab...klmnop"},
      {"abcdef", 3, "abc"},
      {"abcdef", 0, ""},
  };
  for (const Case& c : cases) {
    const std::string shown = fitToField(c.value, c.width);
    EXPECT_EQ(shown, c.shown) << "\"" << c.value << "\" in " << c.width;
    EXPECT_LE(shown.size(), static_cast<std::size_t>(c.width)) << "\"" << c.value << "\"";
  }
}

}  // namespace
}  // namespace tv::screen_test

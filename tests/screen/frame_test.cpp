#include "screen/frame.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "screen_support.h"
#include "state/run_state.h"

namespace tv::screen_test {
namespace {

using FrameTest = ScreenTest;

TEST_F(FrameTest, DrawsTheFramePicture) {
  drawFrame();
  expectGolden("frame.txt");
}

TEST_F(FrameTest, ColoursOfTheBoxShadowLabelsAndStrip) {
  drawFrame();
  const std::string white = "15/7";
  const std::string shadow = "0/1";
  const std::string strip = "8/7";
  const std::string start = "15/1";

  for (int row = 3; row <= 21; ++row) {
    EXPECT_EQ(colour(row, 12), white) << "left margin, row " << row;
    EXPECT_EQ(colour(row, 13), white) << "left line, row " << row;
    EXPECT_EQ(colour(row, 68), white) << "right line, row " << row;
    EXPECT_EQ(colour(row, 69), white) << "right margin, row " << row;
    EXPECT_EQ(colour(row, 70), shadow) << "shadow, row " << row;
    EXPECT_EQ(glyphs(row, 70, 70), row == 3 ? "▄" : "█") << "shadow, row " << row;
  }
  std::string upperHalves;
  for (int i = 0; i < 58; ++i) upperHalves += "▀";
  EXPECT_EQ(glyphs(22, 12, 71), " " + upperHalves + " ");
  EXPECT_EQ(colours(22, 13, 70), repeatedColour(shadow, 58));
  EXPECT_EQ(colour(22, 12), start);
  EXPECT_EQ(colour(22, 71), start);

  EXPECT_EQ(glyphs(4, 16, 22), "Launch:");
  EXPECT_EQ(colours(4, 16, 22), repeatedColour(strip, 7));
  EXPECT_EQ(glyphs(6, 18, 22), "Into:");
  EXPECT_EQ(colours(6, 18, 22), repeatedColour(strip, 5));
  EXPECT_EQ(colour(4, 23), white);
  EXPECT_EQ(colours(8, 16, 65), repeatedColour(white, 50)) << "Choices box top";
  EXPECT_EQ(colours(12, 17, 62), repeatedColour(white, 46)) << "Choices box inside";

  EXPECT_EQ(glyphs(9, 64, 64), "↑");
  EXPECT_EQ(glyphs(16, 64, 64), "↓");
  EXPECT_EQ(colour(9, 64), white);
  EXPECT_EQ(colour(16, 64), white);
  EXPECT_EQ(glyphs(10, 64, 64), " ") << "the arrows do not move the cursor";

  for (int row = 18; row <= 20; ++row) {
    EXPECT_EQ(colours(row, 16, 65), repeatedColour(strip, 50)) << "strip row " << row;
    EXPECT_EQ(colours(row, 14, 15), repeatedColour(white, 2)) << "beside the strip, row " << row;
  }

  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool written = row >= 3 && row <= 22 && column >= 12 && column <= 70;
      if (written) continue;
      EXPECT_EQ(glyphs(row, column, column) + colour(row, column), " " + start)
          << "row " << row << " column " << column << " keeps the start-up clear";
    }
  }
}

TEST_F(FrameTest, SetsTheFieldWidth) {
  state.nameFieldWidth = 7;
  drawFrame();
  EXPECT_EQ(state.nameFieldWidth, 44);
}

TEST_F(FrameTest, ButtonStripAloneRestoresRowsEighteenToTwenty) {
  drawFrame();
  const std::string framed = picture();
  setColor(14, 4);
  for (int row = 18; row <= 20; ++row) {
    locate(row, 16);
    putText(std::string(50, 'x'));
  }
  drawButtonStrip();
  EXPECT_EQ(picture(), framed);
  EXPECT_EQ(colours(19, 16, 65), repeatedColour("8/7", 50));
}

}  // namespace
}  // namespace tv::screen_test

#include "screen/buttons.h"

#include <gtest/gtest.h>

#include "screen/frame.h"
#include "screen_support.h"
#include "state/run_state.h"

namespace tv::screen_test {
namespace {

class ButtonsTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    drawFrame();
  }
};

struct Button {
  const char* name;
  int first;  // first caption column
  int hot;    // column of the key letter
};
const Button kButtons[] = {{"Ok", 19, 22}, {"Delete", 31, 32}, {"New", 43, 45}, {"Cancel", 55, 56}};

// What a person sees of a caption: the letters in their colours and the background of every
// cell. Blanks show their background only.
void expectCaption(const Button& button, bool focused) {
  const std::string background = focused ? "4" : "7";
  const std::string letters = focused ? "14" : "0";
  for (int column = button.first; column < button.first + 8; ++column) {
    const std::string glyph = glyphs(19, column, column);
    const std::string seen = colour(19, column);
    const std::string where = std::string(button.name) + " column " + std::to_string(column);
    EXPECT_EQ(seen.substr(seen.find('/') + 1), background) << where;
    if (glyph == " ") continue;
    const std::string foreground = column == button.hot ? "15" : letters;
    EXPECT_EQ(seen, foreground + "/" + background) << where << " '" << glyph << "'";
  }
}

TEST_F(ButtonsTest, DrawsTheButtonBarPicture) {
  state.buttonFocus = 0;
  drawButtons();
  expectGolden("buttons_focus_ok.txt");
}

TEST_F(ButtonsTest, FocusedButtonInYellowOnRedWithBrightKeyLetters) {
  state.buttonFocus = 2;
  drawButtons();
  EXPECT_EQ(glyphs(19, 43, 50), "  New   ");
  EXPECT_EQ(colour(19, 45), "15/4");
  for (int b = 0; b < 4; ++b) expectCaption(kButtons[b], b == 2);
}

TEST_F(ButtonsTest, AFocusChangeRepaintsBothButtons) {
  state.buttonFocus = 0;
  drawButtons();
  state.buttonFocus = 1;
  drawButtons();
  expectCaption(kButtons[0], false);
  expectCaption(kButtons[1], true);
  EXPECT_EQ(colour(19, 22), "15/7") << "the O of Ok";
  EXPECT_EQ(colour(19, 32), "15/4") << "the D of Delete";
  EXPECT_EQ(colours(19, 33, 37), repeatedColour("14/4", 5));
}

TEST_F(ButtonsTest, ShadowsBelowAndRightOfEveryButton) {
  state.buttonFocus = 3;
  drawButtons();
  for (int b = 0; b < 4; ++b) {
    const int left = 12 * b + 19;
    EXPECT_EQ(glyphs(20, left + 1, left + 8), "▄▄▄▄▄▄▄▄") << "button " << b;
    EXPECT_EQ(colours(20, left + 1, left + 8), repeatedColour("7/0", 8)) << "button " << b;
    EXPECT_EQ(glyphs(19, left + 8, left + 8), "▀") << "button " << b;
    EXPECT_EQ(colour(19, left + 8), "8/0") << "button " << b;
    EXPECT_EQ(glyphs(19, left + 9, left + 9), "█") << "strip after button " << b;
    EXPECT_EQ(colour(19, left + 9), "8/7") << "strip after button " << b;
    EXPECT_EQ(glyphs(20, left, left), "▀") << "strip before shadow " << b;
  }
  EXPECT_EQ(colours(18, 16, 65), repeatedColour("8/7", 50)) << "row 18 is not written";
}

TEST_F(ButtonsTest, KeyLetterPassWritesBlanksAndCapitalsAgainInBrightWhite) {
  // Only the caption's lower-case letters keep the caption foreground; all its other cells
  // were written again with foreground 15.
  state.buttonFocus = 0;
  drawButtons();
  const int rewritten[] = {7, 3, 6, 3};
  for (int b = 0; b < 4; ++b) {
    int bright = 0;
    for (int column = kButtons[b].first; column < kButtons[b].first + 8; ++column) {
      if (colour(19, column).rfind("15/", 0) == 0) ++bright;
    }
    EXPECT_EQ(bright, rewritten[b]) << kButtons[b].name;
  }
}

}  // namespace
}  // namespace tv::screen_test

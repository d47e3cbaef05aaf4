#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/headless_device.h"

namespace tv::screen_test {

// A fresh console on a headless device, in the state that start-up leaves before the frame is
// drawn: the screen cleared to bright white on blue, the four button captions set.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  host::HeadlessDevice device;
};

// The whole screen as 25 lines of 80 glyphs, each closed by '|' so that trailing blanks show.
std::string picture();

// Compares the screen with tests/screen/golden/<name>; names the rows that differ. With
// TV_REWRITE_GOLDEN=1 in the environment the file is written from the screen instead, on
// purpose, and the test fails so that a rewrite is never taken for a pass.
void expectGolden(const std::string& name);

// Glyphs of columns first to last of a row.
std::string glyphs(int row, int first, int last);
// "fg/bg" of one cell, and of a run of cells joined by blanks.
std::string colour(int row, int column);
std::string colours(int row, int first, int last);
// The same "fg/bg" repeated for `count` cells, to compare with colours().
std::string repeatedColour(const std::string& colour, int count);

}  // namespace tv::screen_test

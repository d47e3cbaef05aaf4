#include "screen/frame.h"

#include "console/console.h"
#include "screen/glyphs.h"
#include "state/run_state.h"

namespace tv {

namespace {

using namespace glyph;

constexpr int kBoxInside = 54;
constexpr int kChoicesInside = 46;

void boxRow(int row, char left, char fill, char right) {
  locate(row, 12);
  putText(std::string{' ', left});
  putText(repeated(fill, kBoxInside));
  putLine(std::string{right, ' '});
}

}  // namespace

void drawFrame() {
  setColor(15, 7);
  boxRow(3, kTopLeft, kHorizontal, kTopRight);
  for (int row = 4; row <= 20; ++row) boxRow(row, kVertical, ' ', kVertical);
  boxRow(5, kRightTee, kHorizontal, kLeftTee);
  boxRow(7, kRightTee, kHorizontal, kLeftTee);
  boxRow(21, kBottomLeft, kHorizontal, kBottomRight);

  setColor(15, 7);
  locate(8, 16);
  putText(std::string{kTopLeft, kHorizontal} + " Choices: ");
  putText(repeated(kHorizontal, 35));
  putText(std::string{kDownTee, kHorizontal, kTopRight});
  for (int row = 9; row <= 16; ++row) {
    locate(row, 16);
    putText(std::string{kVertical});
    putText(repeated(' ', kChoicesInside));
    putLine(std::string{kVertical, ' ', kVertical});
  }
  locate(17, 16);
  putText(std::string{kBottomLeft});
  putText(repeated(kHorizontal, kChoicesInside));
  putLine(std::string{kUpTee, kHorizontal, kBottomRight});

  setColor(15);
  locate(9, 64);
  putText(std::string{kUpArrow});
  locate(16, 64);
  putText(std::string{kDownArrow});

  setColor(0, 1);
  locate(3, 70);
  putText(std::string{kLowerHalf});
  for (int row = 4; row <= 21; ++row) {
    locate(row, 70);
    putText(std::string{kFullBlock});
  }
  locate(22, 13);
  putText(repeated(kUpperHalf, 58));

  setColor(8, 7);
  locate(4, 16);
  putLine("Launch:");
  locate(6, 18);
  putLine("Into:");

  drawButtonStrip();

  state.nameFieldWidth = 44;
}

void drawButtonStrip() {
  setColor(8, 7);
  locate(18, 16);
  putText(repeated(kLowerHalf, 50));
  locate(19, 16);
  putText(repeated(kFullBlock, 50));
  locate(20, 16);
  putText(repeated(kUpperHalf, 50));
}

}  // namespace tv

#include "screen/frame.h"

#include <string>
#include <string_view>

#include "console/console.h"
#include "host/cell_buffer.h"
#include "screen/buttons.h"
#include "screen/glyphs.h"
#include "state/layout.h"
#include "state/run_state.h"

namespace tv {

namespace {

using namespace glyph;
using namespace layout;

// A row of the outer box: a blank, the left edge, the inside, the right edge and a blank.
void boxRow(int row, char left, char fill, char right) {
  locate(row, kBoxLeft);
  putText(std::string{' ', left});
  putText(repeated(fill, kBoxRight - kBoxLeft + 1 - 4));
  putLine(std::string{right, ' '});
}

// A label that ends a blank before its field.
void fieldLabel(int row, std::string_view label) {
  locate(row, kFieldColumn - 1 - static_cast<int>(label.size()));
  putLine(label);
}

}  // namespace

void drawFrame() {
  setColor(15, 7);
  boxRow(kBoxTop, kTopLeft, kHorizontal, kTopRight);
  for (int row = kBoxTop + 1; row < kBoxBottom; ++row) boxRow(row, kVertical, ' ', kVertical);
  boxRow(kLaunchRow + 1, kRightTee, kHorizontal, kLeftTee);
  boxRow(kIntoRow + 1, kRightTee, kHorizontal, kLeftTee);
  boxRow(kBoxBottom, kBottomLeft, kHorizontal, kBottomRight);

  setColor(15, 7);
  const std::string title = std::string{kTopLeft, kHorizontal} + " Choices: ";
  locate(kChoicesTop, kChoicesLeft);
  putText(title);
  // The rest of the left edge and the inside.
  putText(repeated(kHorizontal, 1 + kChoicesInside - static_cast<int>(title.size())));
  putText(std::string{kDownTee, kHorizontal, kTopRight});
  for (int row = kChoicesTop + 1; row < kChoicesBottom; ++row) {
    locate(row, kChoicesLeft);
    putText(std::string{kVertical});
    putText(repeated(' ', kChoicesInside));
    putLine(std::string{kVertical, ' ', kVertical});
  }
  locate(kChoicesBottom, kChoicesLeft);
  putText(std::string{kBottomLeft});
  putText(repeated(kHorizontal, kChoicesInside));
  putLine(std::string{kUpTee, kHorizontal, kBottomRight});

  setColor(15);
  locate(kUpArrowRow, kArrowColumn);
  putText(std::string{kUpArrow});
  locate(kDownArrowRow, kArrowColumn);
  putText(std::string{kDownArrow});

  // The shadow starts half a row below the box's top.
  setColor(0, 1);
  locate(kBoxTop, kShadowColumn);
  putText(std::string{kLowerHalf});
  for (int row = kBoxTop + 1; row <= kBoxBottom; ++row) {
    locate(row, kShadowColumn);
    putText(std::string{kFullBlock});
  }
  locate(kShadowRow, kBoxLeft + 1);
  putText(repeated(kUpperHalf, kShadowColumn - kBoxLeft));

  setColor(8, 7);
  fieldLabel(kLaunchRow, "Launch:");
  fieldLabel(kIntoRow, "Into:");

  drawButtonStrip();

  state.nameFieldWidth = kFieldWidth;
}

void drawButtonStrip() {
  setColor(8, 7);
  locate(kStripTop, kStripLeft);
  putText(repeated(kLowerHalf, kStripWidth));
  locate(kButtonRow, kStripLeft);
  putText(repeated(kFullBlock, kStripWidth));
  locate(kStripBottom, kStripLeft);
  putText(repeated(kUpperHalf, kStripWidth));
}

void drawNewBox() {
  setColor(15, 7);
  const std::string title = std::string{kTopLeft, kHorizontal} + " New Program and Path: ";
  locate(kStripTop, kStripLeft);
  putText(title);
  putText(repeated(kHorizontal, kStripWidth - 1 - static_cast<int>(title.size())));
  putText(std::string{kTopRight});
  locate(kButtonRow, kStripLeft);
  putText(std::string{kVertical});
  putText(repeated(' ', kStripWidth - 2));
  putLine(std::string{kVertical});
  locate(kStripBottom, kStripLeft);
  putText(std::string{kBottomLeft});
  putText(repeated(kHorizontal, kStripWidth - 2));
  putLine(std::string{kBottomRight});

  setColor(0, 7);
  locate(kButtonRow, kStripLeft + 2);
}

void clearStartScreen() {
  state.buttonLabels = {"   Ok   ", " Delete ", "  New   ", " Cancel "};
  setScreenMode();
  setScreenSize(host::kScreenColumns, host::kScreenRows);
  setColor(15, 1, 1);
  clearScreen();
}

void drawStartScreen() {
  clearStartScreen();
  drawFrame();
  drawButtons();
}

}  // namespace tv

#include "screen/list_view.h"

#include <algorithm>

#include "console/console.h"
#include "host/rounding.h"
#include "screen/glyphs.h"
#include "state/layout.h"
#include "state/program_path.h"
#include "state/run_state.h"

namespace tv {

namespace {

using namespace glyph;
using namespace layout;

std::string padded(std::string_view value, int width) {
  std::string text = fitToField(value, width);
  text.append(static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

// The track row of the thumb: the highlighted slot's share of the list, halves to the even row.
// A highlight past the end of the list (after deletions in a scrolled window) stays at the
// bottom of the track.
int thumbRow() {
  const int k = state.selRow + state.topRow;
  const int n = state.nextFree;
  if (n < 1 || k > n) return kTrackBottom;
  const double row = static_cast<double>(k) / n * (kTrackBottom - kTrackTop) + kTrackTop;
  return static_cast<int>(host::nearestEven(row));
}

}  // namespace

std::string fitToField(std::string_view value, int width) {
  const auto room = static_cast<std::size_t>(std::max(width, 0));
  if (value.size() <= room) return std::string(value);
  const std::string_view ellipsis = "...";
  if (room <= ellipsis.size()) return std::string(value.substr(0, room));
  const std::size_t head = (room - ellipsis.size()) / 4;
  const std::size_t tail = room - ellipsis.size() - head;
  std::string text(value.substr(0, head));
  text += ellipsis;
  text += value.substr(value.size() - tail);
  return text;
}

void drawList() {
  const int width = std::clamp(static_cast<int>(state.nameFieldWidth), 0, kFieldWidth);
  for (int r = 1; r <= kListRows; ++r) {
    if (r == state.selRow) {
      setColor(15, 1);
    } else {
      setColor(0, 7);
    }
    const std::string shown = fitToField(entryAt(state.topRow + r), width);
    locate(screenRowOfListRow(r), kListColumn);
    putText("  ");
    putText(shown);
    putText(std::string(static_cast<std::size_t>(width) - shown.size(), ' '));
  }

  setColor(15, 7);
  locate(kTrackTop, kTrackColumn);
  putText(std::string{kRightTee, kHorizontal, kLeftTee});
  for (int row = kTrackTop + 1; row < kTrackBottom; ++row) {
    locate(row, kTrackColumn);
    putText(std::string{kVertical, ' ', kVertical});
  }
  locate(kTrackBottom, kTrackColumn);
  putLine(std::string{kRightTee, kHorizontal, kLeftTee});

  locate(thumbRow(), kTrackColumn);
  putText(std::string{kDoubleRightTee, kDoubleHorizontal, kDoubleLeftTee});

  takeHighlightedProgram();

  setColor(0, 7);
  locate(kLaunchRow, kFieldColumn);
  putText(padded(state.targetFile, kFieldWidth));
  locate(kIntoRow, kFieldColumn);
  putText(padded(state.programPath, kFieldWidth));
}

}  // namespace tv

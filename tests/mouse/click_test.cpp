#include "mouse/click.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "control/main_loop.h"
#include "control/run_support.h"
#include "host/keys.h"
#include "screen/buttons.h"
#include "screen/frame.h"
#include "screen/list_view.h"
#include "state/run_state.h"
#include "support/headless_device.h"

namespace tv {
namespace {

using host::MouseReport;

// The time of day as a real clock gives it: back to 0 at midnight.
class WrappingClockDevice : public host::HeadlessDevice {
 public:
  double secondsSinceMidnight() override {
    return std::fmod(HeadlessDevice::secondsSinceMidnight(), 86400.0);
  }
  // A wait that misses the wrap would sleep for a whole day of ticks: fail it at once instead.
  void sleepOneTick() override {
    HeadlessDevice::sleepOneTick();
    if (ticksSlept() > 100) {
      throw std::runtime_error("the clock wait went on past midnight");
    }
  }
};

class Click : public ::testing::Test {
 protected:
  void startWith(int count, int selRow, int topRow = 0,
                 std::unique_ptr<host::HeadlessDevice> device = nullptr) {
    device_ = device ? std::move(device) : std::make_unique<host::HeadlessDevice>();
    device_->setHasMouse(true);
    testing::startHeadless(*device_);
    state.targetFile = "LETTER.TXT";
    for (int i = 1; i <= count; ++i) {
      state.entries[static_cast<std::size_t>(i)] = "C:\\E\\E" + std::to_string(i) + ".EXE";
    }
    state.nextFree = static_cast<std::int16_t>(count + 1);
    state.selRow = static_cast<std::int16_t>(selRow);
    state.topRow = static_cast<std::int16_t>(topRow);
    drawStartScreen();
    setListRedraw(drawList);
    drawList();
  }

  // The left button pressed on a cell, as the main loop's poll has just seen it.
  static void pressAt(int row, int column) {
    state.mouseButtons = 1;
    state.mouseX = static_cast<std::int16_t>(8 * (column - 1));
    state.mouseY = static_cast<std::int16_t>(8 * (row - 1));
  }

  void queue(const std::vector<MouseReport>& reports) {
    for (const MouseReport& report : reports) {
      device_->pushMouse(report);
    }
  }

  std::unique_ptr<host::HeadlessDevice> device_;
};

TEST(ClickRow, ListRowsAreWindowRows) {
  const struct {
    int y;
    int row;
  } cases[] = {{72, 1}, {80, 2}, {120, 7}, {64, 0}, {56, -1}, {128, 8}, {144, 10}, {0, -8}};
  for (const auto& c : cases) {
    state.mouseY = static_cast<std::int16_t>(c.y);
    EXPECT_EQ(clickRow(), c.row) << "y " << c.y;
  }
}

TEST_F(Click, EachZoneGivesItsKey) {
  struct Case {
    int entries;
    int selRow;
    int topRow;
    int row;
    int column;
    std::string wantKey;
    int wantSelRow;
  };
  const std::string typed = "x";  // what readKey gave in the same pass
  const std::string up = keys::kUp, down = keys::kDown, enter = keys::kEnter;
  const Case cases[] = {
      {3, 1, 0, 19, 19, "O", 1},
      {3, 1, 0, 19, 26, "O", 1},
      {3, 1, 0, 19, 18, typed, 1},
      {3, 1, 0, 19, 27, typed, 1},
      {3, 1, 0, 19, 31, "D", 1},
      {3, 1, 0, 19, 38, "D", 1},
      {3, 1, 0, 19, 30, typed, 1},
      {3, 1, 0, 19, 43, "N", 1},
      {3, 1, 0, 19, 50, "N", 1},
      {3, 1, 0, 19, 55, "C", 1},
      {3, 1, 0, 19, 62, "C", 1},
      {3, 1, 0, 19, 63, typed, 1},
      {3, 1, 0, 18, 20, typed, 1},
      {3, 1, 0, 20, 20, typed, 1},
      {3, 1, 0, 9, 64, up, 1},
      {3, 1, 0, 16, 64, down, 1},
      {3, 1, 0, 10, 64, typed, 1},
      {3, 1, 0, 9, 63, typed, 1},
      // List rows: another row takes the highlight, the highlighted one acts as Enter.
      {3, 1, 0, 12, 17, typed, 3},
      {3, 1, 0, 11, 62, typed, 2},
      {3, 1, 0, 10, 40, enter, 1},
      {3, 2, 0, 11, 30, enter, 2},
      {3, 1, 0, 13, 30, typed, 1},
      {1, 1, 0, 11, 30, typed, 1},
      {3, 1, 0, 10, 16, typed, 1},
      {3, 1, 0, 10, 63, typed, 1},
      {0, 1, 0, 10, 30, typed, 1},
      {20, 1, 10, 16, 30, typed, 7},
      {3, 0, 0, 10, 30, typed, 1},
      // Around the list: the rows above scroll up, the row below scrolls down.
      {3, 1, 0, 8, 17, up, 1},
      {3, 1, 0, 9, 62, up, 1},
      {3, 0, 0, 9, 30, up, 0},
      {3, 1, 0, 17, 30, down, 1},
      {3, 1, 0, 17, 64, typed, 1},
      {3, 1, 0, 8, 16, typed, 1},
      {3, 1, 0, 7, 30, typed, 1},
      {3, 1, 0, 1, 1, typed, 1},
  };
  for (const Case& c : cases) {
    startWith(c.entries, c.selRow, c.topRow);
    state.key = typed;
    pressAt(c.row, c.column);
    handleClick();
    const std::string what = "row " + std::to_string(c.row) + " column " +
                             std::to_string(c.column) + ", highlight " + std::to_string(c.selRow) +
                             " of " + std::to_string(c.entries);
    EXPECT_EQ(state.key, c.wantKey) << what;
    EXPECT_EQ(state.selRow, c.wantSelRow) << what;
  }
}

// Where the screen shows something, found on the screen itself: the row and column of its first
// cell, the lowest when it is shown more than once (the Into field above the list shows the
// highlighted entry too), or {0, 0}.
std::pair<int, int> drawnAt(std::string_view text) {
  const host::CellBuffer& screen = screenBuffer();
  for (int row = host::kScreenRows; row >= 1; --row) {
    for (int column = 1; column + static_cast<int>(text.size()) - 1 <= host::kScreenColumns;
         ++column) {
      bool same = true;
      for (std::size_t k = 0; k < text.size() && same; ++k) {
        same =
            screen.at(row, column + static_cast<int>(k)).code == static_cast<std::uint8_t>(text[k]);
      }
      if (same) return {row, column};
    }
  }
  return {0, 0};
}

// The zones are taken from what was drawn: each thing is clicked where the screen shows it, on
// its first and last cell, and not beside it.
TEST_F(Click, WhatIsDrawnIsWhereItIsClicked) {
  const std::string typed = "x";
  const auto keyOfClick = [&](int row, int column) {
    startWith(3, 1);
    state.key = typed;
    pressAt(row, column);
    handleClick();
    return state.key;
  };
  startWith(3, 1);
  const std::array<std::string, 4> captions = state.buttonLabels;
  for (const std::string& caption : captions) {
    startWith(3, 1);
    const auto [row, first] = drawnAt(caption);
    ASSERT_NE(row, 0) << caption;
    const int last = first + static_cast<int>(caption.size()) - 1;
    const std::string key(1, caption[caption.find_first_not_of(' ')]);
    EXPECT_EQ(keyOfClick(row, first), key) << caption;
    EXPECT_EQ(keyOfClick(row, last), key) << caption;
    EXPECT_EQ(keyOfClick(row, first - 1), typed) << caption;
    EXPECT_EQ(keyOfClick(row, last + 1), typed) << caption;
  }
  const auto [upRow, upColumn] = drawnAt("\x18");
  const auto [downRow, downColumn] = drawnAt("\x19");
  ASSERT_NE(upRow, 0);
  ASSERT_NE(downRow, 0);
  EXPECT_EQ(keyOfClick(upRow, upColumn), std::string(keys::kUp));
  EXPECT_EQ(keyOfClick(downRow, downColumn), std::string(keys::kDown));

  // The highlighted row, as wide as its highlight is drawn, acts as Enter; another row's entry
  // takes the highlight.
  startWith(3, 1);
  const auto [entryRow, entryColumn] = drawnAt("C:\\E\\E1.EXE");
  ASSERT_NE(entryRow, 0);
  int first = entryColumn;
  int last = entryColumn;
  const host::CellBuffer& screen = screenBuffer();
  while (screen.at(entryRow, first - 1).attr == host::attribute(15, 1)) --first;
  while (screen.at(entryRow, last + 1).attr == host::attribute(15, 1)) ++last;
  const std::string enter = keys::kEnter;
  EXPECT_EQ(keyOfClick(entryRow, first), enter);
  EXPECT_EQ(keyOfClick(entryRow, last), enter);
  EXPECT_EQ(keyOfClick(entryRow, first - 1), typed);
  EXPECT_EQ(keyOfClick(entryRow, last + 1), typed);
  startWith(3, 1);
  const auto [thirdRow, thirdColumn] = drawnAt("C:\\E\\E3.EXE");
  state.key = typed;
  pressAt(thirdRow, thirdColumn);
  handleClick();
  EXPECT_EQ(state.selRow, 3);
}

TEST_F(Click, ClickedRowIsDrawnHighlighted) {
  startWith(3, 1);
  pressAt(12, 30);
  handleClick();
  EXPECT_EQ(screenBuffer().at(12, 20).attr, host::attribute(15, 1));
  EXPECT_EQ(screenBuffer().at(10, 20).attr, host::attribute(0, 7));
  EXPECT_EQ(state.programPath, "C:\\E\\E3.EXE");
}

TEST_F(Click, HoldsWaitForReleaseOrForThePointerToMoveOn) {
  struct Case {
    int selRow;
    int row;
    int column;
    std::vector<MouseReport> after;  // the states polled after the press
    std::size_t wantLeft;            // of those, the ones handleClick did not wait through
  };
  const MouseReport elsewhere{1, 3, 3};
  const Case cases[] = {
      // On the button row: until released ...
      {1, 19, 20, {{1, 19, 22}, {1, 19, 40}, {0, 19, 40}, elsewhere}, 1},
      {1, 19, 27, {{1, 19, 27}, {1, 19, 28}, {0, 19, 28}, elsewhere}, 1},
      // ... or moved off row 19.
      {1, 19, 20, {{1, 19, 22}, {1, 18, 22}, elsewhere}, 1},
      // On the highlighted row, until released or moved to another row.
      {1, 10, 30, {{1, 10, 30}, {1, 10, 50}, {0, 10, 50}, elsewhere}, 1},
      {1, 12, 30, {{1, 12, 31}, {1, 13, 30}, elsewhere}, 1},
      // With no highlight, row 9 is window row 0: held there it waits too.
      {0, 9, 30, {{1, 9, 30}, {1, 9, 40}, {0, 9, 40}, elsewhere}, 1},
      // The arrows repeat instead: no waiting for the release.
      {1, 9, 64, {{1, 9, 64}, {1, 9, 64}}, 2},
      {1, 16, 64, {{1, 16, 64}, {1, 16, 64}}, 2},
      // Below the list nothing is held.
      {1, 17, 30, {{1, 17, 30}, {1, 17, 30}}, 2},
  };
  for (const Case& c : cases) {
    startWith(5, c.selRow);
    queue(c.after);
    pressAt(c.row, c.column);
    handleClick();
    EXPECT_EQ(device_->mouseStatesWaiting(), c.wantLeft)
        << "press at row " << c.row << " column " << c.column;
  }
}

TEST_F(Click, WaitsForTheNextClockStep) {
  startWith(3, 1);
  device_->setTime(3600.0);
  pressAt(9, 64);
  const float before = timerSeconds();
  handleClick();
  EXPECT_GE(device_->ticksSlept(), 1);
  EXPECT_LE(device_->ticksSlept(), 2);
  EXPECT_GT(timerSeconds(), before);
}

TEST_F(Click, WaitEndsWhenTheClockGoesBackToZeroAtMidnight) {
  startWith(3, 1, 0, std::make_unique<WrappingClockDevice>());
  device_->setTime(86400.0 - 0.03);
  pressAt(9, 64);
  handleClick();
  EXPECT_LE(device_->ticksSlept(), 2);
  EXPECT_EQ(state.key, keys::kUp);
}

// Through the main loop, which calls the click handler on every pass with the left button down.
TEST_F(Click, ButtonActsOnceWhenReleased) {
  startWith(3, 1);
  queue({{1, 19, 20}, {1, 19, 21}, {1, 19, 22}, {0, 19, 22}});
  mainLoop();
  EXPECT_EQ(state.key, "O");
  EXPECT_EQ(device_->mouseStatesWaiting(), 0u);
}

TEST_F(Click, OnlyTheLeftButtonAloneClicks) {
  for (const int buttons : {3, 2, 4, 5}) {
    startWith(3, 1);
    queue({{buttons, 19, 20}, {0, 19, 20}});
    mainLoop();
    EXPECT_EQ(state.key, keys::kEsc) << "buttons " << buttons;
  }
}

TEST_F(Click, ClickReplacesTheKeyTypedInTheSamePass) {
  startWith(3, 2);
  device_->pushKey("c");
  queue({{1, 19, 32}, {0, 19, 32}});
  mainLoop();
  // The Delete button took the place of the c, so the run did not end as Cancel.
  EXPECT_EQ(state.key, keys::kEsc);
  EXPECT_EQ(state.entries[2], "C:\\E\\E3.EXE");
  EXPECT_EQ(state.nextFree, 3);
}

TEST_F(Click, DragMovesTheHighlightAndHeldArrowRepeats) {
  startWith(5, 1);
  queue({{1, 11, 30}, {1, 12, 30}, {1, 13, 30}, {0, 13, 30}});
  mainLoop();
  EXPECT_EQ(state.selRow, 4);
  EXPECT_EQ(state.programPath, "C:\\E\\E4.EXE");

  startWith(5, 1);
  queue({{1, 16, 64}, {1, 16, 64}, {1, 16, 64}, {0, 16, 64}});
  mainLoop();
  EXPECT_EQ(state.selRow, 4);
  EXPECT_GE(device_->ticksSlept(), 3);
}

TEST_F(Click, SecondClickOnTheRowChoosesIt) {
  startWith(3, 1);
  queue({{1, 12, 30}, {0, 12, 30}, {1, 12, 40}, {0, 12, 40}});
  mainLoop();
  EXPECT_EQ(state.key, "O");
  EXPECT_EQ(state.selRow, 3);
  EXPECT_EQ(state.programPath, "C:\\E\\E3.EXE");
}

// Clock ticks the device's clock moved on since `from` (a time on a tick boundary).
double ticksSince(host::HeadlessDevice& device, double from) {
  return (device.secondsSinceMidnight() - from) * 18.2;
}

TEST_F(Click, AHeldScrollZoneRepeatsOncePerClockTick) {
  struct Case {
    int row;
    int column;
    int step;  // how the highlighted entry moves with each repeat
  };
  const Case cases[] = {
      {9, 64, -1},                 // the up arrow
      {16, 64, +1},                // the down arrow
      {8, 30, -1},                 // the rows above the list
      {9, 30, -1},  {17, 30, +1},  // the row below
  };
  constexpr int kHeld = 12;
  for (const Case& c : cases) {
    startWith(99, 4, 40);
    const double start = 3600.0;  // on a tick boundary: 65520 ticks
    device_->setTime(start);
    // Pressed, then held still: a terminal sends nothing more until the release.
    std::vector<MouseReport> held(kHeld, MouseReport{1, c.row, c.column});
    held.push_back({0, c.row, c.column});
    queue(held);
    const int before = state.topRow + state.selRow;
    mainLoop();
    const std::string what =
        "held at row " + std::to_string(c.row) + " column " + std::to_string(c.column);
    EXPECT_EQ(state.topRow + state.selRow - before, c.step * kHeld) << what;
    EXPECT_NEAR(ticksSince(*device_, start), kHeld, 1e-6) << what << ": one tick per repeat";
    EXPECT_EQ(device_->ticksSlept(), kHeld) << what;
  }
}

TEST_F(Click, HoldsOnTheButtonsAndTheHighlightWaitForEachReportOrTheTick) {
  struct Case {
    int row;
    int column;
    std::string wantKey;
  };
  const Case cases[] = {{19, 20, "O"}, {19, 58, "C"}, {10, 30, "O"}};
  constexpr int kHeld = 5;
  for (const Case& c : cases) {
    startWith(3, 1);
    const double start = 7200.0;  // 131040 ticks
    device_->setTime(start);
    std::vector<MouseReport> held(kHeld, MouseReport{1, c.row, c.column});
    held.push_back({0, c.row, c.column});
    queue(held);
    mainLoop();
    const std::string what = "held at row " + std::to_string(c.row);
    EXPECT_EQ(state.key, c.wantKey) << what;
    // Each poll of the hold waits: to the tick boundary while the button is held still (four
    // times), not at all when the release is there; then the pace wait takes its tick.
    EXPECT_EQ(device_->buttonWaits(), kHeld) << what;
    EXPECT_NEAR(ticksSince(*device_, start), kHeld - 1 + 1, 1e-6) << what;
    EXPECT_EQ(device_->mouseStatesWaiting(), 0u) << what;
  }
}

TEST_F(Click, ABurstOfDragsIsTakenAtOnceAndItsNewestCounts) {
  startWith(9, 1);
  const double start = 3600.0;
  device_->setTime(start);
  queue({{1, 11, 30}});
  std::vector<MouseReport> burst;
  for (int i = 0; i < 900; ++i) burst.push_back({1, 10 + i % 7, 20 + i % 40});
  burst.push_back({1, 14, 33});
  device_->pushMouseReports(burst);
  queue({{1, 14, 33}, {0, 14, 33}});  // still held there, then released
  mainLoop();
  EXPECT_EQ(state.selRow, 5) << "the newest drag took the highlight";
  EXPECT_EQ(state.programPath, "C:\\E\\E5.EXE");
  EXPECT_LE(ticksSince(*device_, start), 3.0) << "the burst drained within a few passes";
  EXPECT_EQ(device_->mouseStatesWaiting(), 0u);
}

TEST_F(Click, PressesAndReleasesInABurstAreNeverLost) {
  startWith(3, 3);
  // Two whole clicks on Delete with drags between, all sent at once: each press is seen.
  device_->pushMouseReports(
      {{1, 19, 32}, {1, 19, 33}, {1, 19, 34}, {0, 19, 34}, {1, 19, 32}, {1, 19, 35}, {0, 19, 35}});
  mainLoop();
  EXPECT_EQ(state.nextFree, 2) << "both Deletes acted";
  EXPECT_EQ(state.entries[1], "C:\\E\\E1.EXE");
  EXPECT_EQ(state.entries[2], "");
  EXPECT_EQ(state.key, keys::kEsc);
}

}  // namespace
}  // namespace tv

#include "control/main_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "control/run_support.h"
#include "host/keys.h"
#include "screen/buttons.h"
#include "screen/frame.h"
#include "state/run_state.h"
#include "support/headless_device.h"

namespace tv {
namespace {

std::string keyName(const std::string& key) {
  if (key == keys::kUp) return "Up";
  if (key == keys::kDown) return "Down";
  if (key == keys::kLeft) return "Left";
  if (key == keys::kRight) return "Right";
  if (key == keys::kPgUp) return "PgUp";
  if (key == keys::kPgDn) return "PgDn";
  if (key == keys::kTab) return "Tab";
  if (key == keys::kShiftTab) return "ShiftTab";
  if (key == keys::kEnter) return "Enter";
  if (key == keys::kEsc) return "Esc";
  if (key == keys::kF1) return "F1";
  return key;
}

std::string keyNames(const std::vector<std::string>& keyCodes) {
  std::string names;
  for (const std::string& key : keyCodes) {
    names += keyName(key) + " ";
  }
  return names;
}

std::vector<std::string> times(int count, const std::string& key) {
  return std::vector<std::string>(static_cast<std::size_t>(count), key);
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class MainLoop : public ::testing::Test {
 protected:
  // The screen and state as start-up leaves them, with `count` entries E1.EXE, E2.EXE ...
  void startWith(int count, int selRow) {
    // A fresh device each time: keys left over from an earlier case must not leak in.
    owned_ = std::make_unique<host::HeadlessDevice>();
    testing::startHeadless(*owned_);
    state.targetFile = "LETTER.TXT";
    drawStartScreen();
    for (int i = 1; i <= count; ++i) {
      state.entries[static_cast<std::size_t>(i)] = "C:\\E\\E" + std::to_string(i) + ".EXE";
    }
    state.nextFree = static_cast<std::int16_t>(count + 1);
    state.selRow = static_cast<std::int16_t>(selRow);
  }

  std::unique_ptr<host::HeadlessDevice> owned_ = std::make_unique<host::HeadlessDevice>();
  host::HeadlessDevice& device() { return *owned_; }
};

TEST_F(MainLoop, KeySequencesMoveHighlightScrollAndFocus) {
  struct Case {
    int entries;
    int selRow;
    std::vector<std::string> keys;
    int wantSelRow;
    int wantTopRow;
    int wantFocus;
  };
  const std::string up = keys::kUp, down = keys::kDown, pgUp = keys::kPgUp, pgDn = keys::kPgDn;
  const std::string tab = keys::kTab, shiftTab = keys::kShiftTab;
  const std::string left = keys::kLeft, right = keys::kRight;
  const Case cases[] = {
      {12, 1, {pgDn}, 4, 6, 0},
      {12, 1, {pgDn, down, down, down}, 7, 6, 0},
      {12, 1, {pgDn, down, down, down, down}, 7, 6, 0},
      {12, 1, {pgDn, pgDn}, 5, 6, 0},
      {11, 1, {pgDn}, 2, 0, 0},
      {5, 5, {pgDn}, 5, 0, 0},
      {20, 1, {pgDn, pgDn, pgUp}, 1, 6, 0},
      {20, 1, {pgDn, pgDn}, 4, 12, 0},
      {10, 1, times(10, down), 7, 3, 0},
      {10, 1, times(10, down) + times(7, up), 1, 2, 0},
      {10, 1, times(10, down) + std::vector<std::string>{pgUp}, 7, 0, 0},
      {3, 3, {pgUp}, 3, 0, 0},
      {3, 0, {up}, 1, 0, 0},
      {0, 0, {up}, 0, 0, 0},
      {0, 1, {down}, 1, 0, 0},
      {3, 3, {down}, 3, 0, 0},
      {3, 1, {up}, 1, 0, 0},
      {3, 1, {down, up}, 1, 0, 0},
      {3, 1, {tab}, 1, 0, 1},
      {3, 1, times(4, tab), 1, 0, 0},
      {3, 1, times(3, shiftTab), 1, 0, 3},
      {3, 1, times(5, shiftTab), 1, 0, 1},
      {3, 0, {tab}, 1, 0, 0},
      {3, 0, {shiftTab, tab}, 1, 0, 1},
      {0, 0, {tab, shiftTab}, 0, 0, 0},
      {3, 1, {left}, 1, 0, 0},
      {3, 1, times(5, right), 1, 0, 3},
      {3, 1, times(5, right) + std::vector<std::string>{left}, 1, 0, 2},
      {3, 1, {"x", keys::kF1, keys::kHome, "\x0A"}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    startWith(c.entries, c.selRow);
    device().pushKeys(c.keys + std::vector<std::string>{keys::kEsc});
    mainLoop();
    const std::string what = std::to_string(c.entries) + " entries, row " +
                             std::to_string(c.selRow) + ", keys " + keyNames(c.keys);
    EXPECT_EQ(state.selRow, c.wantSelRow) << what;
    EXPECT_EQ(state.topRow, c.wantTopRow) << what;
    EXPECT_EQ(state.buttonFocus, c.wantFocus) << what;
    EXPECT_EQ(state.key, keys::kEsc) << what;
    EXPECT_EQ(device().keysWaiting(), 0u) << what;
  }
}

TEST_F(MainLoop, EndsOnOkCancelAndEscAndLeavesTheKey) {
  struct Case {
    std::vector<std::string> keys;
    std::string wantKey;
  };
  const Case cases[] = {
      {{keys::kEnter}, "O"},
      {{keys::kRight, keys::kRight, keys::kRight, keys::kEnter}, "C"},
      {{keys::kTab, keys::kTab, keys::kTab, keys::kEnter}, "C"},
      {{"o"}, "o"},
      {{"O"}, "O"},
      {{"c"}, "c"},
      {{"C"}, "C"},
      {{keys::kEsc}, keys::kEsc},
      {{keys::kCtrlC}, keys::kEsc},
  };
  for (const Case& c : cases) {
    startWith(3, 1);
    // A key after the ending one shows that the loop stopped where it should.
    device().pushKeys(c.keys + std::vector<std::string>{keys::kDown, keys::kEsc});
    mainLoop();
    EXPECT_EQ(state.key, c.wantKey) << keyNames(c.keys);
    EXPECT_EQ(device().keysWaiting(), 2u) << keyNames(c.keys);
    EXPECT_EQ(state.selRow, 1) << keyNames(c.keys);
  }
}

TEST_F(MainLoop, EnterOnDeleteRemovesTheHighlightedEntry) {
  startWith(3, 2);
  device().pushKeys({keys::kRight, keys::kEnter, keys::kEsc});
  mainLoop();
  EXPECT_EQ(state.entries[1], "C:\\E\\E1.EXE");
  EXPECT_EQ(state.entries[2], "C:\\E\\E3.EXE");
  EXPECT_EQ(state.entries[3], "");
  EXPECT_EQ(state.nextFree, 3);
  EXPECT_EQ(state.selRow, 1);
  EXPECT_EQ(state.buttonFocus, 1);
}

TEST_F(MainLoop, LowerCaseLettersRunTheCommands) {
  startWith(3, 1);
  device().pushKeys({"d", "d", keys::kEsc});
  mainLoop();
  // The first d removes entry 1 and takes the highlight off; the second empties slot 0 only.
  EXPECT_EQ(state.entries[1], "C:\\E\\E2.EXE");
  EXPECT_EQ(state.entries[2], "C:\\E\\E3.EXE");
  EXPECT_EQ(state.nextFree, 3);
  EXPECT_EQ(state.selRow, 0);

  startWith(3, 1);
  device().pushKeys({"n"});
  device().pushText("C:\\NEW\\ED.EXE");
  device().pushKeys({keys::kEnter, keys::kDown, keys::kEsc});
  mainLoop();
  EXPECT_EQ(state.key, "O");
  EXPECT_EQ(state.entries[4], "C:\\NEW\\ED.EXE");
  EXPECT_EQ(state.selRow, 4);
  EXPECT_EQ(state.programPath, "C:\\NEW\\ED.EXE");
  EXPECT_EQ(device().keysWaiting(), 2u);
}

TEST_F(MainLoop, EnterOnNewWithAnEmptyLineGoesOn) {
  startWith(3, 2);
  const std::string stripAndButtons = testing::screenRows(17, 21);
  device().pushKeys({keys::kTab, keys::kTab, keys::kEnter, keys::kEnter, keys::kDown, keys::kEsc});
  mainLoop();
  EXPECT_EQ(state.key, keys::kEsc);
  EXPECT_EQ(state.selRow, 3);  // the Down after the New box was still handled
  EXPECT_EQ(state.nextFree, 4);
  EXPECT_EQ(state.buttonFocus, 2);
  // The box is gone: the strip and the buttons are back, New now with the focus.
  const std::string after = testing::screenRows(17, 21);
  EXPECT_EQ(after, stripAndButtons);
  EXPECT_EQ(screenBuffer().at(19, 46).attr, host::attribute(14, 4));
  EXPECT_EQ(screenBuffer().at(19, 45).attr, host::attribute(15, 4));
  EXPECT_EQ(screenBuffer().at(19, 23).attr, host::attribute(0, 7));
  EXPECT_EQ(screenBuffer().at(18, 16).attr, host::attribute(8, 7));
}

TEST_F(MainLoop, HighlightFollowsIntoTheIntoField) {
  startWith(3, 1);
  device().pushKeys({keys::kDown, keys::kDown, keys::kEsc});
  mainLoop();
  EXPECT_EQ(state.programPath, "C:\\E\\E3.EXE");
  const std::string into = testing::rowText(6);
  EXPECT_NE(into.find("Into: C:\\E\\E3.EXE "), std::string::npos) << into;
  EXPECT_EQ(screenBuffer().at(12, 20).attr, host::attribute(15, 1));
  EXPECT_EQ(screenBuffer().at(10, 20).attr, host::attribute(0, 7));
}

}  // namespace
}  // namespace tv

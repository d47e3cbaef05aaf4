#include "support/headless_device.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tv::host {
namespace {

const std::string kEsc = "\x1B";

TEST(HeadlessDevice, KeysComeInScriptOrderThenEsc) {
  HeadlessDevice device;
  device.pushKey(std::string("\0\x48", 2));
  device.pushText("oK");
  device.pushKeys({"\r", std::string("\0\x0F", 2)});

  EXPECT_EQ(device.pollKey(), std::string("\0\x48", 2));
  EXPECT_EQ(device.pollKey(), "o");
  EXPECT_EQ(device.pollKey(), "K");
  EXPECT_EQ(device.pollKey(), "\r");
  EXPECT_EQ(device.pollKey(), std::string("\0\x0F", 2));
  // A drained script answers Esc so that a loop waiting for its end key stops.
  EXPECT_EQ(device.pollKey(), kEsc);
  EXPECT_EQ(device.pollKey(), kEsc);
}

TEST(HeadlessDevice, NoKeyWhileMouseStatesRemain) {
  HeadlessDevice device;
  device.setHasMouse(true);
  device.pushMouse({1, 19, 22});
  EXPECT_EQ(device.pollKey(), "");
  device.pushKey("x");
  EXPECT_EQ(device.pollKey(), "x");
  EXPECT_EQ(device.pollKey(), "");
  EXPECT_EQ(device.pollMouse().buttons, 1);
  EXPECT_EQ(device.pollKey(), kEsc);
}

TEST(HeadlessDevice, MouseKeepsItsLastPlaceWithTheButtonsUp) {
  HeadlessDevice device;
  device.setHasMouse(true);
  device.pushMouse({1, 10, 20});
  device.pushMouse({1, 12, 30});

  const MouseReport first = device.pollMouse();
  EXPECT_EQ(first.buttons, 1);
  EXPECT_EQ(first.row, 10);
  EXPECT_EQ(first.column, 20);
  device.pollMouse();
  for (int i = 0; i < 3; ++i) {
    const MouseReport after = device.pollMouse();
    EXPECT_EQ(after.buttons, 0);
    EXPECT_EQ(after.row, 12);
    EXPECT_EQ(after.column, 30);
  }
}

TEST(HeadlessDevice, ALoopThatEscDoesNotEndFailsInsteadOfHanging) {
  HeadlessDevice device;
  device.pushKey("a");
  EXPECT_EQ(device.pollKey(), "a");
  EXPECT_THROW(
      {
        for (;;) device.pollKey();
      },
      ScriptExhausted);

  // The same holds for a loop that gets no key while mouse states wait and never takes one.
  HeadlessDevice withMouse;
  withMouse.setHasMouse(true);
  withMouse.pushMouse({0, 1, 1});
  EXPECT_THROW(
      {
        for (;;) withMouse.pollKey();
      },
      ScriptExhausted);
}

TEST(HeadlessDevice, ClockMovesOneTickPerSleepAndWrapsAtMidnight) {
  HeadlessDevice device;
  device.setTime(3600.0);
  EXPECT_DOUBLE_EQ(device.secondsSinceMidnight(), 3600.0);
  device.sleepOneTick();
  device.sleepOneTick();
  EXPECT_NEAR(device.secondsSinceMidnight(), 3600.0 + 2 / 18.2, 1e-9);
  EXPECT_EQ(device.ticksSlept(), 2);

  device.setTime(86400.0 - 0.5 / 18.2);
  device.sleepOneTick();
  EXPECT_NEAR(device.secondsSinceMidnight(), 0.5 / 18.2, 1e-9);
}

TEST(HeadlessDevice, RecordsBeepsPicturesAndWaits) {
  HeadlessDevice device;
  device.beep(800, 0.5);
  device.beep(1000, 2);
  EXPECT_EQ(device.beeps(), (std::vector<HeadlessDevice::Beep>{{800, 0.5}, {1000, 2}}));

  CellBuffer screen;
  screen.at(4, 24).code = 'C';
  device.present(screen, Cursor{4, 25, true});
  screen.at(4, 24).code = 'D';
  EXPECT_EQ(device.presents(), 1);
  EXPECT_EQ(device.lastPicture().at(4, 24).code, 'C') << "a copy, not the caller's buffer";
  EXPECT_EQ(device.lastCursor().column, 25);
  EXPECT_TRUE(device.lastCursor().visible);

  device.waitForInput(false);
  device.waitForInput(true);
  device.waitForInput(true);
  EXPECT_EQ(device.idleWaits(), 1);
  EXPECT_EQ(device.buttonWaits(), 2);
  EXPECT_FALSE(device.isConsole());
}

TEST(HeadlessDevice, WaitAnyKeyTakesOneKey) {
  HeadlessDevice device;
  device.pushText("ab");
  device.waitAnyKey();
  EXPECT_EQ(device.pollKey(), "b");
}

}  // namespace
}  // namespace tv::host

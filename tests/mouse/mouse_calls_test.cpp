#include "mouse/mouse_calls.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/mouse_driver.h"
#include "state/run_state.h"
#include "support/headless_device.h"

namespace tv {
namespace {

class MouseDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    attachDevice(device);
    resetRunState();
    device.setHasMouse(true);
  }
  host::HeadlessDevice device;
};

TEST_F(MouseDriverTest, WithoutAMouseNothingChanges) {
  device.setHasMouse(false);
  device.pushMouse({1, 19, 22});
  state.mouseButtons = 0;
  state.mouseX = 16;
  state.mouseY = 24;
  showPointer();
  pollMouse();
  hidePointer();
  EXPECT_EQ(state.mouseButtons, 0);
  EXPECT_EQ(state.mouseX, 16);
  EXPECT_EQ(state.mouseY, 24);
  EXPECT_FALSE(pointerVisible());
  EXPECT_EQ(device.mouseStatesWaiting(), 1U) << "the device was not asked";
}

TEST_F(MouseDriverTest, PollReportsButtonsAndEightUnitsPerCell) {
  struct Case {
    host::MouseReport report;
    int x;
    int y;
  };
  const Case cases[] = {
      {{1, 1, 1}, 0, 0},        {{1, 19, 22}, 168, 144},  // the O of the Ok button
      {{1, 9, 64}, 504, 64},                              // the up arrow
      {{2, 16, 64}, 504, 120},                            // the down arrow, right button
      {{5, 25, 80}, 632, 192},                            // the last cell, left and middle buttons
      {{0, 30, 120}, 632, 192},  // a larger terminal: the driver keeps to the screen
  };
  for (const Case& c : cases) {
    device.pushMouse(c.report);
    pollMouse();
    EXPECT_EQ(state.mouseButtons, c.report.buttons) << "row " << c.report.row;
    EXPECT_EQ(state.mouseX, c.x) << "row " << c.report.row << " column " << c.report.column;
    EXPECT_EQ(state.mouseY, c.y) << "row " << c.report.row << " column " << c.report.column;
  }
}

TEST_F(MouseDriverTest, ShowAndHideKeepButtonsAndPosition) {
  device.pushMouse({1, 12, 30});
  pollMouse();
  showPointer();
  EXPECT_TRUE(pointerVisible());
  showPointer();
  EXPECT_TRUE(pointerVisible());
  hidePointer();
  hidePointer();
  EXPECT_FALSE(pointerVisible());
  EXPECT_EQ(state.mouseButtons, 1);
  EXPECT_EQ(state.mouseX, 232);
  EXPECT_EQ(state.mouseY, 88);
}

TEST_F(MouseDriverTest, AfterTheLastStateTheButtonsAreUpWhereThePointerWas) {
  device.pushMouse({1, 11, 20});
  pollMouse();
  pollMouse();
  EXPECT_EQ(state.mouseButtons, 0);
  EXPECT_EQ(state.mouseX, 152);
  EXPECT_EQ(state.mouseY, 80);
}

TEST_F(MouseDriverTest, WaitsForTheNextReportOnlyWhileAButtonIsHeld) {
  device.pushMouse({0, 5, 5});
  device.pushMouse({1, 5, 5});
  device.pushMouse({1, 6, 5});
  device.pushMouse({0, 6, 5});
  device.pushMouse({0, 6, 5});

  pollMouse();
  pollMouse();
  EXPECT_EQ(device.buttonWaits(), 0) << "nothing was held before these polls";
  locate(3, 3);
  putText("drawn while held");
  pollMouse();
  EXPECT_EQ(device.buttonWaits(), 1);
  EXPECT_EQ(device.lastPicture(), screenBuffer()) << "what was drawn is shown before the wait";
  pollMouse();
  EXPECT_EQ(device.buttonWaits(), 2);
  pollMouse();
  EXPECT_EQ(device.buttonWaits(), 2) << "the button was released at the poll before";
  EXPECT_EQ(device.idleWaits(), 0);
}

}  // namespace
}  // namespace tv

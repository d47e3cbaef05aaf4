#include "control/start_up.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "control/run_support.h"
#include "host/home.h"
#include "launch/batch_form.h"
#include "launch/launch_guard.h"
#include "state/run_state.h"
#include "support/headless_device.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::startHeadless(device_);
    testing::freshHome("");
    testing::writeHostFile(testing::testPrefix().home / "TXT.DAT",
                           testing::listFile({"C:\\WP\\WP.EXE", "C:\\UTIL\\EDIT.EXE"}));
    savedDirectory_ = fs::current_path();
  }
  void TearDown() override {
    // Start-up arms the guard and moves to C:\; neither may outlive the test.
    launch::disarmLaunchGuard();
    fs::current_path(savedDirectory_);
    ::unsetenv("TAVELORN_CMDTAIL");
  }

  void startWith(const char* commandTail) {
    ::setenv("TAVELORN_CMDTAIL", commandTail, 1);
    startUp();
  }

  host::HeadlessDevice device_;
  fs::path savedDirectory_;
};

TEST_F(StartUp, FileAloneHighlightsTheFirstEntry) {
  startWith("letter.txt");
  EXPECT_EQ(state.selRow, 1);
  EXPECT_EQ(state.topRow, 0);
  EXPECT_EQ(state.buttonFocus, 0);
  EXPECT_EQ(state.key, "");
  EXPECT_EQ(state.listName, "TXT");
  EXPECT_EQ(state.nextFree, 3);
  EXPECT_EQ(state.programPath, "C:\\WP\\WP.EXE");
  EXPECT_EQ(testing::rowText(1),
            std::string(31, ' ') + " Tovrendalquishbury " + std::string(29, ' '));
  for (int column = 32; column <= 51; ++column) {
    EXPECT_EQ(screenBuffer().at(1, column).attr, host::attribute(15, 1)) << "column " << column;
  }
  const std::string launch = testing::rowText(4);
  const std::string into = testing::rowText(6);
  EXPECT_NE(launch.find("Launch: LETTER.TXT "), std::string::npos) << launch;
  EXPECT_NE(into.find("Into: C:\\WP\\WP.EXE "), std::string::npos) << into;
  EXPECT_EQ(screenBuffer().at(10, 17).attr, host::attribute(15, 1));
  ASSERT_EQ(device_.beeps().size(), 1u);
  EXPECT_EQ(device_.beeps()[0].frequency, 800);
  EXPECT_DOUBLE_EQ(device_.beeps()[0].ticks, 0.5);
}

// The whole first screen, as a person sees it: the title above the frame, the two fields, the
// list with its first entry highlighted, the thumb for entry 1 of 2, and the buttons.
TEST_F(StartUp, FirstScreenIsTheFrameWithTitleListAndButtons) {
  startWith("letter.txt");
  const char* const expected[] = {
      "                                Tovrendalquishbury                              ",
      "                                                                                ",
      "            ┌──────────────────────────────────────────────────────┐ ▄          ",
      "            │  Launch: LETTER.TXT                                  │ █          ",
      "            ├──────────────────────────────────────────────────────┤ █          ",
      "            │    Into: C:\\WP\\WP.EXE                                │ █          ",
      "            ├──────────────────────────────────────────────────────┤ █          ",
      "            │  ┌─ Choices: ───────────────────────────────────┬─┐  │ █          ",
      "            │  │                                              │↑│  │ █          ",
      "            │  │  C:\\WP\\WP.EXE                                ├─┤  │ █          ",
      "            │  │  C:\\UTIL\\EDIT.EXE                            │ │  │ █          ",
      "            │  │                                              ╞═╡  │ █          ",
      "            │  │                                              │ │  │ █          ",
      "            │  │                                              │ │  │ █          ",
      "            │  │                                              ├─┤  │ █          ",
      "            │  │                                              │↓│  │ █          ",
      "            │  └──────────────────────────────────────────────┴─┘  │ █          ",
      "            │  ▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄  │ █          ",
      "            │  ███   Ok   ▀███ Delete ▀███  New   ▀███ Cancel ▀██  │ █          ",
      "            │  ▀▀▀▀▄▄▄▄▄▄▄▄▀▀▀▀▄▄▄▄▄▄▄▄▀▀▀▀▄▄▄▄▄▄▄▄▀▀▀▀▄▄▄▄▄▄▄▄▀▀  │ █          ",
      "            └──────────────────────────────────────────────────────┘ █          ",
      "            ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀          ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
  };
  std::string picture;
  for (const char* row : expected) {
    if (!picture.empty()) picture += '\n';
    picture += row;
  }
  EXPECT_EQ(testing::screenRows(1, 25), picture);
  // Blue around the box, the box light grey, the highlighted row a bright-white-on-blue bar.
  EXPECT_EQ(screenBuffer().at(24, 40).attr, host::attribute(15, 1));
  EXPECT_EQ(screenBuffer().at(12, 30).attr, host::attribute(0, 7));
  for (int column = 17; column <= 62; ++column) {
    EXPECT_EQ(screenBuffer().at(10, column).attr, host::attribute(15, 1)) << "column " << column;
    EXPECT_EQ(screenBuffer().at(11, column).attr, host::attribute(0, 7)) << "column " << column;
  }
}

TEST_F(StartUp, ProgramOnTheCommandLineIsShownWithNoHighlight) {
  startWith("c:\\bin\\view.exe letter.txt");
  EXPECT_EQ(state.selRow, 0);
  EXPECT_EQ(state.programPath, "C:\\BIN\\VIEW.EXE");
  EXPECT_EQ(state.nextFree, 4);
  EXPECT_EQ(state.entries[3], "C:\\BIN\\VIEW.EXE");
  const std::string into = testing::rowText(6);
  EXPECT_NE(into.find("Into: C:\\BIN\\VIEW.EXE "), std::string::npos) << into;
  for (int row = 10; row <= 16; ++row) {
    EXPECT_EQ(screenBuffer().at(row, 17).attr, host::attribute(0, 7)) << "row " << row;
  }
}

TEST_F(StartUp, ProgramAlreadyListedIsNotAddedAgain) {
  startWith("C:\\util\\edit.exe LETTER.TXT");
  EXPECT_EQ(state.nextFree, 3);
  EXPECT_EQ(state.programPath, "C:\\UTIL\\EDIT.EXE");
}

TEST_F(StartUp, ProgramHoldingADoubleQuoteIsShownButNotListed) {
  startWith("C:\\BIN\\RE\"C LETTER.TXT");
  EXPECT_EQ(state.nextFree, 3);
  EXPECT_EQ(state.programPath, "C:\\BIN\\RE\"C");
  EXPECT_EQ(state.selRow, 0);
  const std::string into = testing::rowText(6);
  EXPECT_NE(into.find("Into: C:\\BIN\\RE\"C "), std::string::npos) << into;
}

// Before anything else, the launch lines of an earlier run are cut off in place: whatever ends
// this run, the interpreter resuming after the chooser's line finds the end of the batch.
TEST_F(StartUp, TheBatchIsCutToItsHeadFirst) {
  const fs::path batch = testing::testPrefix().home / "TV.Bat";
  const std::string head = testing::kBaseBatch.substr(0, launch::kResumeOffset);
  for (const std::string& before :
       {testing::homeFile("TV.Bat"), testing::kBaseBatch, head, std::string("@C:\r\n")}) {
    testing::writeHostFile(batch, before);
    const auto mode = fs::status(batch).permissions();
    startWith("letter.txt");
    EXPECT_EQ(testing::homeFile("TV.Bat"), before.size() > head.size() ? head : before);
    EXPECT_EQ(fs::status(batch).permissions(), mode);  // cut in place
    launch::disarmLaunchGuard();
  }
  // A batch that is missing stays missing until the exit writes it.
  fs::remove(batch);
  startWith("letter.txt");
  EXPECT_FALSE(fs::exists(batch));
}

// What a save that died between naming its new file and renaming it left, and nothing else.
TEST_F(StartUp, LeftoverTemporariesOfDeadSavesAreRemoved) {
  const fs::path home = testing::testPrefix().home;
  for (const char* name : {".TXT.DAT.tv-Ab12Cd", ".TV.Bat.tv-000000", ".TV.Bat.tvguard"}) {
    testing::writeHostFile(home / name, "partial");
  }
  // Not of that shape: the user's own.
  for (const char* name : {".TXT.DAT.tv-Ab12", "TXT.DAT.tv-Ab12Cd", ".notes.tv-Ab12C!"}) {
    testing::writeHostFile(home / name, "mine");
  }
  // Held by a save that is running now.
  testing::writeHostFile(home / ".DOC.DAT.tv-Live00", "being written");
  const int live = ::open((home / ".DOC.DAT.tv-Live00").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  startWith("letter.txt");
  ::close(live);
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(home)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{".DOC.DAT.tv-Live00", ".TXT.DAT.tv-Ab12", ".notes.tv-Ab12C!",
                                      "TD.DAT", "TV.Bat", "TXT.DAT", "TXT.DAT.tv-Ab12Cd"}));
}

}  // namespace
}  // namespace tv

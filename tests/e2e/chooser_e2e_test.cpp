#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/home.h"
#include "launch/batch_form.h"
#include "tmux_session.h"

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBaseBatch = launch::baseForm();
// What an earlier run that chose C:\UTIL\EDIT left behind: a batch resumed at byte 60 of it
// would start EDIT again.
const std::string kStaleBatch = staleLaunchBatch();
const std::string kTemplate = "\"C:\\UTIL\\EDIT\"\r\n\"C:\\UTIL\\VIEW\"\r\n\"C:\\UTIL\\PAGE\"\r\n";

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A prefix made by tv's first run, with stand-in editors in C:\UTIL (each one records how it
// was started) and a letter in C:\TEXT.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = temp_.path() / "prefix";
    record_ = temp_.path() / "record.txt";
    // Without a file tv only makes the prefix and says how it is used.
    ProcessResult first = runProcess({program("tv").string()}, environment());
    ASSERT_EQ(first.status, 2) << first.output;
    ASSERT_NE(first.output.find("tv: created the Tavelorn prefix in " + prefix_.string()),
              std::string::npos)
        << first.output;
    home_ = prefix_ / "drive_c" / "Tavelorn";
    util_ = prefix_ / "drive_c" / "UTIL";
    text_ = prefix_ / "drive_c" / "TEXT";
    fs::create_directories(util_);
    fs::create_directories(text_);
    for (const char* name : {"EDIT", "VIEW", "PAGE", "SHOW"}) {
      fs::create_symlink(program("e2e_recorder"), util_ / name);
    }
    writeFile(text_ / "letter.txt", "Dear reader\n");
    writeFile(home_ / "TD.DAT", kTemplate);
    writeFile(home_ / "TV.Bat", kStaleBatch);
  }

  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> variables =
        withoutDesktopData({{"TAVELORN_PREFIX", prefix_.string()},
                            {"E2E_RECORD", record_.string()},
                            {"LANG", "C.UTF-8"},
                            {"LC_ALL", "C.UTF-8"}},
                           temp_.path() / "no-desktop-data");
    if (!searchPath_.empty()) variables["PATH"] = searchPath_;
    return variables;
  }

  // Runs tv in a fresh 80x25 terminal; the pane notes the terminal settings around the run.
  void start(const std::string& arguments, const fs::path& folder, int columns = 80,
             int rows = 25) {
    const std::string dir = temp_.path().string();
    const std::string command = "cd '" + folder.string() + "' && stty -a > '" + dir +
                                "/stty.before' && '" + program("tv").string() + "' " + arguments +
                                "; echo \"E2E-END $?\"; stty -a > '" + dir +
                                "/stty.after'; exec sleep 600";
    session_ = std::make_unique<TmuxSession>(command, environment(), columns, rows);
  }

  // The chooser is up once its list and fields are drawn.
  void waitForChooser(const std::string& firstEntry = "C:\\UTIL\\EDIT") {
    SeenScreen seen;
    const bool up = session_->waitFor(
        [&](const SeenScreen& s) {
          return s.row(1).find(" Tovrendalquishbury") != std::string::npos &&
                 s.row(10).find(firstEntry) != std::string::npos &&
                 s.row(6).find("Into:") != std::string::npos;
        },
        20s, &seen);
    ASSERT_TRUE(up) << "the chooser did not come up; the screen shows:\n" << seen.text();
  }

  void openTheNewBox() {
    session_->type("n");
    waitFor(
        [](const SeenScreen& s) {
          return s.row(18).find("┌─ New Program and Path: ") != std::string::npos;
        },
        "the New box");
  }

  void waitForEnd() {
    SeenScreen seen;
    ASSERT_TRUE(session_->waitForText("E2E-END", &seen))
        << "the run did not end; the screen shows:\n"
        << seen.text();
  }

  void waitFor(const std::function<bool(const SeenScreen&)>& ready, const std::string& what) {
    SeenScreen seen;
    ASSERT_TRUE(session_->waitFor(ready, 20s, &seen))
        << "waited for " << what << "; the screen shows:\n"
        << seen.text();
  }

  // The window row (1 to 7) shown in the highlight colours, or 0.
  static int highlightedRow(const SeenScreen& s) {
    for (int row = 10; row <= 16; ++row) {
      if (s.at(row, 30).background == 1 && s.at(row, 30).foreground == 15) return row - 9;
    }
    return 0;
  }

  std::string recorded() const { return readFile(record_); }

  void expectTerminalGivenBack() const {
    EXPECT_EQ(session_->paneFormat("#{alternate_on}"), "0") << "back on the normal screen";
    EXPECT_EQ(session_->paneFormat("#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}"), "000")
        << "mouse reports off";
    EXPECT_EQ(session_->paneFormat("#{cursor_flag}"), "1") << "cursor shown";
    SeenScreen seen;
    // The pane writes the settings after tv has ended, just after the marker.
    ASSERT_TRUE(session_->waitFor(
        [&](const SeenScreen&) {
          return fs::exists(temp_.path() / "stty.after") &&
                 !readFile(temp_.path() / "stty.after").empty();
        },
        20s, &seen));
    EXPECT_EQ(readFile(temp_.path() / "stty.after"), readFile(temp_.path() / "stty.before"))
        << "terminal modes as they were";
  }

  TempFolder temp_;
  fs::path prefix_, record_, home_, util_, text_;
  std::string searchPath_;  // PATH for the run, when set
  std::unique_ptr<TmuxSession> session_;
};

TEST_F(EndToEnd, TheRoadOfOneRunFromTvToTheChosenProgram) {
  // A file outside drive C:, with its name in mixed case, reached through Z: -> /.
  const fs::path docs = temp_.path() / "docs";
  fs::create_directories(docs);
  writeFile(docs / "Letter.txt", "hello\n");
  start("Letter.txt", docs);
  waitForChooser();
  std::string dosTarget = "Z:" + (docs / "Letter.txt").string();
  for (char& c : dosTarget) c = c == '/' ? '\\' : c;
  dosTarget = upper(dosTarget);
  EXPECT_NE(session_->screen().row(4).find("Launch: " + dosTarget), std::string::npos);

  session_->keys({"Down"});
  waitFor(
      [](const SeenScreen& s) {
        return highlightedRow(s) == 2 && s.contains("Into: C:\\UTIL\\VIEW");
      },
      "the highlight on VIEW");
  session_->keys({"Enter"});
  waitForEnd();
  EXPECT_TRUE(session_->screen().contains("E2E-END 0"));

  // The batch went on after the chooser: VIEW ran in C:\UTIL on the letter's host path.
  EXPECT_EQ(recorded(), "program=VIEW\ncwd=" + util_.string() + "\narg=" +
                            (docs / "Letter.txt").string() + "\ntail= " + dosTarget + "\n");
  EXPECT_EQ(readFile(home_ / "TXT.DAT"), kTemplate) << "the list, made from the template";
  EXPECT_EQ(readFile(home_ / "TD.DAT"), kTemplate) << "the template is never written";
  // The launch lines were the run's own batch's, gone with the run: the prefix's stays as it is.
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch);
  expectTerminalGivenBack();
}

TEST_F(EndToEnd, TheFirstScreenShowsFrameButtonsAndList) {
  writeFile(home_ / "TXT.DAT", kTemplate);
  start("letter.txt", text_);
  waitForChooser();
  const std::vector<std::string> picture = {
      R"(                                Tovrendalquishbury)",
      R"()",
      R"(            ┌──────────────────────────────────────────────────────┐ ▄)",
      R"(            │  Launch: C:\TEXT\LETTER.TXT                          │ █)",
      R"(            ├──────────────────────────────────────────────────────┤ █)",
      R"(            │    Into: C:\UTIL\EDIT                                │ █)",
      R"(            ├──────────────────────────────────────────────────────┤ █)",
      R"(            │  ┌─ Choices: ───────────────────────────────────┬─┐  │ █)",
      R"(            │  │                                              │↑│  │ █)",
      R"(            │  │  C:\UTIL\EDIT                                ├─┤  │ █)",
      R"(            │  │  C:\UTIL\VIEW                                ╞═╡  │ █)",
      R"(            │  │  C:\UTIL\PAGE                                │ │  │ █)",
      R"(            │  │                                              │ │  │ █)",
      R"(            │  │                                              │ │  │ █)",
      R"(            │  │                                              ├─┤  │ █)",
      R"(            │  │                                              │↓│  │ █)",
      R"(            │  └──────────────────────────────────────────────┴─┘  │ █)",
      R"(            │  ▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄  │ █)",
      R"(            │  ███   Ok   ▀███ Delete ▀███  New   ▀███ Cancel ▀██  │ █)",
      R"(            │  ▀▀▀▀▄▄▄▄▄▄▄▄▀▀▀▀▄▄▄▄▄▄▄▄▀▀▀▀▄▄▄▄▄▄▄▄▀▀▀▀▄▄▄▄▄▄▄▄▀▀  │ █)",
      R"(            └──────────────────────────────────────────────────────┘ █)",
      R"(            ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀)",
      R"()",
      R"()",
      R"()",
  };
  // Colours, foreground on background: . 15/1  f 15/7  l 8/7  k 0/7  s 0/1  y 14/4  Y 15/4
  // E 8/0  e 7/0. A blank shows only its background, so only that is compared for blanks.
  const std::vector<std::string> colours = {
      "................................................................................",
      "................................................................................",
      "...........ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffs..........",
      "...........fffflllllllfkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkffs..........",
      "...........ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffs..........",
      "...........fffffflllllfkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkffs..........",
      "...........ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffs..........",
      "...........ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffs..........",
      "...........ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffs..........",
      "...........fffff..............................................fffffffs..........",
      "...........fffffkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkfffffffs..........",
      "...........fffffkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkfffffffs..........",
      "...........fffffkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkfffffffs..........",
      "...........fffffkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkfffffffs..........",
      "...........fffffkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkfffffffs..........",
      "...........fffffkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkfffffffs..........",
      "...........ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffs..........",
      "...........ffffllllllllllllllllllllllllllllllllllllllllllllllllllffffs..........",
      "...........fffflllYYYYyYYYElllffkkkkkfElllfffkkfffElllffkkkkkfEllffffs..........",
      "...........fffflllleeeeeeeelllleeeeeeeelllleeeeeeeelllleeeeeeeellffffs..........",
      "...........ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffs..........",
      "............ssssssssssssssssssssssssssssssssssssssssssssssssssssssssss..........",
      "................................................................................",
      "................................................................................",
      "................................................................................",
  };
  const std::map<char, std::pair<int, int>> legend = {
      {'.', {15, 1}}, {'f', {15, 7}}, {'l', {8, 7}}, {'k', {0, 7}}, {'s', {0, 1}},
      {'y', {14, 4}}, {'Y', {15, 4}}, {'E', {8, 0}}, {'e', {7, 0}}};
  const SeenScreen seen = session_->screen();
  EXPECT_EQ(seen.text(), [&] {
    std::string all;
    for (const auto& line : picture) all += line + "\n";
    return all;
  }());
  int wrong = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const auto [foreground, background] = legend.at(
          colours[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)]);
      const SeenCell& cell = seen.at(row, column);
      const bool blank = cell.glyph == " ";
      if (cell.background != background || (!blank && cell.foreground != foreground)) {
        if (++wrong <= 10) {
          ADD_FAILURE() << "row " << row << " column " << column << " '" << cell.glyph << "' shows "
                        << cell.foreground << " on " << cell.background << ", expected "
                        << foreground << " on " << background;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "cells in the wrong colours";

  // Esc ends the run like Cancel: nothing is started, and the batch is back in its base form.
  session_->keys({"Escape"});
  waitForEnd();
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch);
  EXPECT_FALSE(fs::exists(record_)) << "no program was started";
  expectTerminalGivenBack();
}

TEST_F(EndToEnd, MouseClicksHighlightDragAndLaunch) {
  start("letter.txt", text_);
  waitForChooser();
  session_->click(12, 30);
  waitFor(
      [](const SeenScreen& s) {
        return highlightedRow(s) == 3 && s.contains("Into: C:\\UTIL\\PAGE");
      },
      "a click to highlight the third row");

  // A drag with the button down takes the highlight along the rows it passes.
  session_->press(10, 40);
  waitFor([](const SeenScreen& s) { return highlightedRow(s) == 1; }, "the press on row 10");
  session_->dragTo(11, 41);
  waitFor(
      [](const SeenScreen& s) {
        return highlightedRow(s) == 2 && s.contains("Into: C:\\UTIL\\VIEW");
      },
      "the drag onto row 11");
  session_->release(11, 41);
  EXPECT_FALSE(fs::exists(record_)) << "moving the highlight launches nothing";

  // A click on the highlighted row acts as Enter, with Ok in focus.
  session_->click(11, 20);
  waitForEnd();
  EXPECT_NE(recorded().find("program=VIEW\n"), std::string::npos) << recorded();
  expectTerminalGivenBack();
}

TEST_F(EndToEnd, ScrollArrowsAndCancelWorkByMouse) {
  std::string list;
  for (int i = 1; i <= 10; ++i)
    list += "\"C:\\UTIL\\P" + std::to_string(100 + i).substr(1) + "\"\r\n";
  writeFile(home_ / "TXT.DAT", list);
  start("letter.txt", text_);
  waitForChooser("C:\\UTIL\\P01");
  // Seven clicks on the down arrow: six move the highlight to the bottom row, one scrolls.
  for (int i = 0; i < 7; ++i) session_->click(16, 64);
  waitFor(
      [](const SeenScreen& s) {
        return highlightedRow(s) == 7 && s.row(10).find("C:\\UTIL\\P02") != std::string::npos &&
               s.contains("Into: C:\\UTIL\\P08");
      },
      "the list scrolled by one with P08 highlighted at the bottom");
  for (int i = 0; i < 2; ++i) session_->click(9, 64);
  waitFor(
      [](const SeenScreen& s) {
        return highlightedRow(s) == 5 && s.contains("Into: C:\\UTIL\\P06");
      },
      "two rows up");
  session_->click(19, 58);  // Cancel
  waitForEnd();
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch);
  EXPECT_EQ(readFile(home_ / "TXT.DAT"), list);
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(EndToEnd, ANewProgramTypedInTheBoxIsLaunchedAtOnce) {
  start("letter.txt", text_);
  waitForChooser();
  openTheNewBox();
  session_->type("C:\\UTIL\\SHOW");
  waitFor([](const SeenScreen& s) { return s.row(19).find("C:\\UTIL\\SHOW") != std::string::npos; },
          "the typed path echoed in the box");
  session_->keys({"Enter"});
  waitForEnd();
  EXPECT_EQ(recorded(), "program=SHOW\ncwd=" + util_.string() + "\narg=" +
                            (text_ / "letter.txt").string() + "\ntail= C:\\TEXT\\LETTER.TXT\n");
  EXPECT_EQ(readFile(home_ / "TXT.DAT"), kTemplate + "\"C:\\UTIL\\SHOW\"\r\n");
}

// A bare name is the program PATH finds, as for tv's own PROGRAM: nl numbers the letter.
TEST_F(EndToEnd, ABareNameTypedInTheBoxRunsTheProgramFoundOnPath) {
  if (!fs::exists("/usr/bin/nl")) GTEST_SKIP() << "no /usr/bin/nl on this machine";
  searchPath_ = "/usr/bin:/bin";
  start("letter.txt", text_);
  waitForChooser();
  openTheNewBox();
  session_->type("nl");
  waitFor([](const SeenScreen& s) { return s.row(19).find("│ nl ") != std::string::npos; },
          "the typed name echoed in the box");
  session_->keys({"Enter"});
  waitFor(
      [](const SeenScreen& s) {
        for (std::size_t r = 1; r <= s.rows.size(); ++r) {
          const std::string row = s.row(static_cast<int>(r));
          const std::size_t one = row.find_first_not_of(' ');
          if (one != std::string::npos && row.compare(one, 1, "1") == 0 &&
              row.find("Dear reader", one + 1) != std::string::npos) {
            return true;
          }
        }
        return false;
      },
      "nl's numbered line of the letter");
  waitForEnd();
  EXPECT_TRUE(session_->screen().contains("E2E-END 0")) << session_->screen().text();
  EXPECT_EQ(readFile(home_ / "TXT.DAT"), kTemplate + "\"Z:\\usr\\bin\\nl\"\r\n");
}

TEST_F(EndToEnd, ATemplateThatCannotBeCopiedStopsTheRunWithAMessageOnTheNormalScreen) {
  // A removed template is written again; one that is no regular file is refused.
  fs::remove(home_ / "TD.DAT");
  ASSERT_EQ(::mkfifo((home_ / "TD.DAT").c_str(), 0644), 0);
  start("letter.txt", text_);
  SeenScreen seen;
  ASSERT_TRUE(session_->waitFor(
      [](const SeenScreen& s) {
        return s.contains("Path/File access error in module ") &&
               s.contains("Hit any key to return to system");
      },
      20s, &seen))
      << seen.text();
  EXPECT_EQ(session_->paneFormat("#{alternate_on}"), "0") << "the message is on the normal screen";
  EXPECT_FALSE(seen.contains("E2E-END")) << "it waits for a key";
  // A key typed during the short pause is thrown away, as DOS empties the keyboard buffer, so
  // keep typing until one is taken; none of them may show.
  bool ended = false;
  for (int attempt = 0; attempt < 20 && !ended; ++attempt) {
    session_->type("Q");
    ended = session_->waitFor([](const SeenScreen& s) { return s.contains("E2E-END"); }, 1s, &seen);
  }
  ASSERT_TRUE(ended) << "no key ended the wait; the screen shows:\n" << seen.text();
  bool messageShown = false;
  for (int row = 1; row <= 25; ++row) {
    if (seen.row(row).find("Hit any key") == std::string::npos) continue;
    messageShown = true;
    EXPECT_EQ(seen.row(row), "Hit any key to return to system") << "keys are not echoed";
    if (row < 25) {
      EXPECT_EQ(seen.row(row + 1), "") << "keys are not echoed";
    }
  }
  EXPECT_TRUE(messageShown) << seen.text();
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch) << "no stale launch lines left to resume";
  EXPECT_FALSE(fs::exists(record_)) << "the old launch did not run";
  EXPECT_FALSE(fs::exists(home_ / "TXT.DAT"));
  expectTerminalGivenBack();
}

TEST_F(EndToEnd, SigtermGivesTheTerminalBack) {
  start("letter.txt", text_);
  waitForChooser();
  // tv carries the chooser and runs it inside its own process rather than loading tvchoose.
  const int pid = session_->descendantNamed("tv");
  EXPECT_EQ(session_->descendantNamed("TvChoose.EXE"), -1);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"),
            fs::canonical(program("tv")));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  waitForEnd();
  expectTerminalGivenBack();
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch) << "no stale launch lines left to resume";
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(EndToEnd, ATerminalTooSmallGetsAMessageInsteadOfTheScreen) {
  start("letter.txt", text_, 60, 20);
  SeenScreen seen;
  ASSERT_TRUE(session_->waitForText("E2E-END", &seen)) << seen.text();
  // The message is wider than this terminal: it wraps, so read the rows as one run of text.
  std::string joined;
  for (const auto& row : seen.rows) {
    for (const SeenCell& cell : row) joined += cell.glyph;
  }
  EXPECT_NE(
      joined.find("tv needs a terminal of at least 80 columns and 24 rows (this one has 60x20)"),
      std::string::npos)
      << seen.text();
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch);
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(EndToEnd, An80By24TerminalIsEnoughAndAResizeCentresTheScreen) {
  writeFile(home_ / "TXT.DAT", kTemplate);
  start("letter.txt", text_, 80, 24);
  waitForChooser();
  EXPECT_NE(session_->screen().row(19).find("Ok"), std::string::npos);
  // Grown to 100x30, the terminal shows the whole 80x25 screen, row 25 too, two rows down and
  // ten columns in, and nothing around it.
  session_->resize(100, 30);
  waitFor(
      [](const SeenScreen& s) {
        return s.at(27, 11).background == 1 && s.at(27, 90).background == 1 &&
               s.row(21).find("Ok") != std::string::npos && s.at(5, 23).glyph == "┌" &&
               s.at(12, 91).background != 1 && s.at(27, 10).background != 1 &&
               s.at(28, 11).background != 1 && s.at(2, 11).background != 1;
      },
      "the screen redrawn in the middle of the larger terminal");
  session_->keys({"Escape"});
  waitForEnd();
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch);
}

TEST_F(EndToEnd, OnALargeTerminalTheScreenIsCentredAndClicksFollowIt) {
  writeFile(home_ / "TXT.DAT", kTemplate);
  start("letter.txt", text_, 120, 40);
  // The 80x25 screen seven rows down and twenty columns in: list row 2 is terminal row 18.
  waitFor(
      [](const SeenScreen& s) {
        return s.row(8).find(" Tovrendalquishbury") != std::string::npos &&
               s.row(18).find("C:\\UTIL\\VIEW") != std::string::npos && s.at(10, 33).glyph == "┌" &&
               s.at(32, 21).background == 1 && s.at(32, 100).background == 1 &&
               s.at(32, 20).background != 1 && s.at(32, 101).background != 1 &&
               s.at(33, 21).background != 1 && s.at(7, 21).background != 1;
      },
      "the chooser in the middle of the terminal");
  session_->click(18, 50);
  waitFor([](const SeenScreen& s) { return s.contains("Into: C:\\UTIL\\VIEW"); },
          "the first click to highlight row 2");
  EXPECT_FALSE(fs::exists(record_)) << "one click only highlights";
  session_->click(18, 50);
  waitForEnd();
  EXPECT_NE(recorded().find("program=VIEW\n"), std::string::npos) << recorded();
  expectTerminalGivenBack();
}

TEST_F(EndToEnd, BelowTheScreenKeysActNotAndGrownBackThePictureReturns) {
  writeFile(home_ / "TXT.DAT", kTemplate);
  start("letter.txt", text_);
  waitForChooser();
  const int highlighted = highlightedRow(session_->screen());
  const auto noticeFor = [](const std::string& size) {
    return [size](const SeenScreen& s) {
      std::string joined;
      for (const auto& row : s.rows) {
        for (const SeenCell& cell : row) joined += cell.glyph;
      }
      return joined.find("tv needs a terminal of at least 80 columns and 24 rows (this one has " +
                         size + ")") != std::string::npos;
    };
  };
  session_->resize(70, 20);
  waitFor(noticeFor("70x20"), "the notice at 70x20");
  session_->keys({"Down", "Enter"});
  // A resize still too small, sent after the keys: once its notice shows, the keys have been
  // read while the screen could not be seen.
  session_->resize(75, 21);
  waitFor(noticeFor("75x21"), "the notice at 75x21");
  session_->resize(80, 25);
  waitForChooser();
  EXPECT_EQ(highlightedRow(session_->screen()), highlighted) << "Down moved nothing";
  EXPECT_FALSE(fs::exists(record_)) << "Enter launched nothing";
  session_->keys({"Escape"});
  waitForEnd();
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch);
}

}  // namespace
}  // namespace tv::e2e

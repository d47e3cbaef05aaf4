#include "console/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/mouse_driver.h"
#include "host/drives.h"
#include "host/keys.h"
#include "support/headless_device.h"
#include "support/temp_folder.h"

namespace tv {
namespace {

using host::attribute;
using host::Cell;

std::string rowText(int row, int first = 1, int last = 80) {
  // Glyphs beyond ASCII take several bytes: count columns, not bytes.
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += host::cp437ToUtf8(screenBuffer().at(row, column).code);
  }
  return text;
}

// Cells as "code fg/bg" so that a failure shows what the screen holds.
std::string describe(const Cell& cell) {
  return host::cp437ToUtf8(cell.code) + " " + std::to_string(host::foregroundOf(cell.attr)) + "/" +
         std::to_string(host::backgroundOf(cell.attr));
}

// The fatal stop reports on standard output; death tests match what a child writes to standard
// error, so the child's output goes there.
void outputToStderr() {
  std::fflush(stdout);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { attachDevice(device); }

  // Fills the screen with a pattern so that a test sees which cells an operation changed.
  void fillPattern() {
    setColor(2, 6);
    for (int row = 1; row <= 25; ++row) {
      locate(row, 1);
      std::string text;
      for (int column = 1; column <= 80; ++column) text.push_back(static_cast<char>('a' + row - 1));
      putText(text);
    }
  }

  host::HeadlessDevice device;
};

TEST_F(ConsoleTest, ForegroundAloneKeepsTheBackground) {
  setColor(15, 1);
  setColor(0);
  locate(5, 5);
  putText("x");
  EXPECT_EQ(describe(screenBuffer().at(5, 5)), "x 0/1");

  // Two values keep the border; each call sets what it names.
  setColor(14, 4, 3);
  setColor(12, 2);
  putText("y");
  EXPECT_EQ(describe(screenBuffer().at(5, 6)), "y 12/2");
}

TEST_F(ConsoleTest, ClearScreenBlanksAllTwentyFiveRowsInTheCurrentColours) {
  fillPattern();
  setColor(15, 1);
  locate(25, 80);
  clearScreen();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(describe(screenBuffer().at(row, column)), "  15/1")
          << "row " << row << " column " << column;
    }
  }
  EXPECT_EQ(cursorState().row, 1);
  EXPECT_EQ(cursorState().column, 1);
  EXPECT_FALSE(cursorState().visible);
}

TEST_F(ConsoleTest, LineEndMovesDownAndChangesNoCell) {
  fillPattern();
  setColor(15, 1);
  locate(21, 5);
  putLine("abc");
  EXPECT_EQ(cursorState().row, 22);
  EXPECT_EQ(cursorState().column, 1);
  EXPECT_EQ(rowText(21), "uuuuabc" + std::string(73, 'u'));
  EXPECT_EQ(describe(screenBuffer().at(21, 7)), "c 15/1");
  EXPECT_EQ(describe(screenBuffer().at(21, 8)), "u 2/6") << "the rest of the row keeps its colours";
  EXPECT_EQ(rowText(22), std::string(80, 'v'));
}

TEST_F(ConsoleTest, TextPastColumnEightyGoesOnAtTheNextRow) {
  fillPattern();
  setColor(7, 0);
  locate(3, 78);
  putText("abcde");
  EXPECT_EQ(rowText(3, 76, 80), "ccabc");
  EXPECT_EQ(rowText(4, 1, 3), "ded");
  EXPECT_EQ(cursorState().row, 4);
  EXPECT_EQ(cursorState().column, 3);

  // A full row ended with a line end moves down one row, not two.
  locate(6, 1);
  putLine(std::string(80, '*'));
  EXPECT_EQ(cursorState().row, 7);
  EXPECT_EQ(cursorState().column, 1);
  EXPECT_EQ(rowText(7), std::string(80, 'g'));
}

// A text longer than what is left of its row goes on over the rows below, scrolling on row 24 and
// starting row 25 again, cell for cell as its characters written one at a time would.
TEST_F(ConsoleTest, ALongTextLandsAsItsCharactersOneByOneWould) {
  struct Case {
    int row;
    int column;
    std::size_t length;
  };
  for (const Case& c : {Case{2, 1, 240}, Case{10, 41, 200}, Case{23, 70, 100}, Case{24, 80, 170},
                        Case{25, 3, 200}}) {
    std::string text;
    for (std::size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char>('A' + i % 26));
    fillPattern();
    setColor(14, 1);
    locate(c.row, c.column);
    for (const char one : text) putText(std::string(1, one));
    const host::CellBuffer oneByOne = screenBuffer();
    const host::Cursor oneByOneCursor = cursorState();

    fillPattern();
    setColor(14, 1);
    locate(c.row, c.column);
    putText(text);
    const std::string where = "row " + std::to_string(c.row) + " column " +
                              std::to_string(c.column) + " length " + std::to_string(c.length);
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(describe(screenBuffer().at(row, column)), describe(oneByOne.at(row, column)))
            << where << ": row " << row << " column " << column;
      }
    }
    EXPECT_EQ(cursorState().row, oneByOneCursor.row) << where;
    EXPECT_EQ(cursorState().column, oneByOneCursor.column) << where;
  }
}

TEST_F(ConsoleTest, LineEndOnRowTwentyFourScrollsRowsOneToTwentyFourOnly) {
  fillPattern();
  setColor(15, 1);
  locate(24, 1);
  putLine("last");
  EXPECT_EQ(rowText(1), std::string(80, 'b'));
  EXPECT_EQ(rowText(22), std::string(80, 'w'));
  EXPECT_EQ(rowText(23), "last" + std::string(76, 'x'));
  EXPECT_EQ(rowText(24), std::string(80, ' '));
  EXPECT_EQ(describe(screenBuffer().at(24, 40)), "  15/1") << "blanked in the current colours";
  EXPECT_EQ(rowText(25), std::string(80, 'y'));
  EXPECT_EQ(cursorState().row, 24);
  EXPECT_EQ(cursorState().column, 1);

  // A wrap on row 24 scrolls the same way.
  locate(24, 79);
  putText("XYZ");
  EXPECT_EQ(rowText(23, 78, 80), " XY");
  EXPECT_EQ(rowText(24, 1, 2), "Z ");
  EXPECT_EQ(rowText(22), "last" + std::string(76, 'x'));
  EXPECT_EQ(rowText(25), std::string(80, 'y'));
}

TEST_F(ConsoleTest, RowTwentyFiveNeverScrolls) {
  fillPattern();
  locate(25, 79);
  putText("12");
  putText("3");  // no next row: back to the start of row 25
  EXPECT_EQ(rowText(25, 1, 3), "3yy");
  EXPECT_EQ(rowText(25, 78, 80), "y12");
  putLine("");
  EXPECT_EQ(cursorState().row, 25);
  EXPECT_EQ(cursorState().column, 1);
  EXPECT_EQ(rowText(1), std::string(80, 'a'));
  EXPECT_EQ(rowText(24), std::string(80, 'x'));
}

TEST_F(ConsoleTest, EveryByteIsShownAsItsGlyph) {
  setColor(15, 7);
  locate(9, 64);
  putText(std::string{'\x18', '\x19', '\x0D', '\x0A', '\x07', '\x09'});
  EXPECT_EQ(rowText(9, 64, 69), "↑↓♪◙•○");
  EXPECT_EQ(cursorState().row, 9);
  EXPECT_EQ(cursorState().column, 70);
}

TEST_F(ConsoleTest, ValuesOutOfRangeStopWithIllegalFunctionCall) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"setColor(16)", [] { setColor(16); }},
      {"setColor(-1)", [] { setColor(-1); }},
      {"setColor(0, 8)", [] { setColor(0, 8); }},
      {"setColor(0, 0, 16)", [] { setColor(0, 0, 16); }},
      {"locate(0, 1)", [] { locate(0, 1); }},
      {"locate(26, 1)", [] { locate(26, 1); }},
      {"locate(1, 0)", [] { locate(1, 0); }},
      {"locate(1, 81)", [] { locate(1, 81); }},
      {"setScreenSize(80, 50)", [] { setScreenSize(80, 50); }},
  };
  for (const auto& [name, call] : cases) {
    EXPECT_EXIT(
        {
          outputToStderr();
          call();
          std::fputs("went on\n", stderr);
          std::exit(1);
        },
        ::testing::ExitedWithCode(1), "Illegal function call in module")
        << name;
  }
  // The edges of the ranges are accepted.
  setColor(15, 7, 15);
  locate(25, 80);
  setScreenSize(80, 25);
  EXPECT_EQ(cursorState().row, 25);
}

TEST_F(ConsoleTest, ReadKeyReturnsAtOnceWithTheKeyAsTyped) {
  device.setHasMouse(true);
  device.pushMouse({0, 1, 1});  // keeps the script from answering Esc
  EXPECT_EQ(readKey(), "");
  EXPECT_LE(device.idleWaits(), 1);

  device.pushKeys({keys::kShiftTab, "o", keys::kUp});
  EXPECT_EQ(readKey(), std::string("\0\x0F", 2));
  EXPECT_EQ(readKey(), "o") << "a lower-case letter stays lower case";
  EXPECT_EQ(readKey(), std::string("\0\x48", 2));
}

TEST_F(ConsoleTest, ReadKeyShowsTheScreenFirst) {
  locate(2, 3);
  putText("shown");
  device.pushKey("x");
  readKey();
  ASSERT_EQ(device.presents(), 1);
  EXPECT_EQ(device.lastPicture(), screenBuffer());
}

TEST_F(ConsoleTest, ReadKeyBlocksInTheDeviceOnlyWhileNoButtonIsDown) {
  device.setHasMouse(true);
  device.pushMouse({0, 5, 5});
  device.pushMouse({1, 5, 5});
  device.pushMouse({1, 5, 5});

  MouseRegisters poll{3};
  callMouseDriver(poll);  // no button down
  readKey();
  EXPECT_EQ(device.idleWaits(), 1);

  callMouseDriver(poll);  // the left button goes down: the click handler must get its polls at once
  readKey();
  EXPECT_EQ(device.idleWaits(), 1);
}

TEST_F(ConsoleTest, ToneSoundsTheSpeaker) {
  tone(800, 0.5);
  EXPECT_EQ(device.beeps(), (std::vector<host::HeadlessDevice::Beep>{{800, 0.5}}));
}

TEST_F(ConsoleTest, TimerStepsByClockTicksToHundredths) {
  device.setTime(3600.0);
  const float first = timerSeconds();
  EXPECT_FLOAT_EQ(first, 3600.0F);

  // A time within the same tick reads the same: the reading is the tick, not the moment.
  device.setTime(3600.0 + 0.5 / 18.2);
  // Asked again within one tick, the timer sleeps a tick before it answers.
  const float second = timerSeconds();
  EXPECT_EQ(device.ticksSlept(), 1);
  EXPECT_FLOAT_EQ(second, 3600.05F);  // 65521 ticks of 1/18.2 s is 3600.0549..
  const double hundredths = static_cast<double>(second) * 100.0;
  EXPECT_NEAR(hundredths, std::round(hundredths), 0.05);

  // A reading that moved on by itself does not sleep.
  device.setTime(7200.0);
  timerSeconds();
  EXPECT_EQ(device.ticksSlept(), 1);
}

TEST_F(ConsoleTest, APollingWaitForTheNextStepSleepsInsteadOfSpinning) {
  device.setTime(45000.0);
  const float stamp = timerSeconds();
  int readings = 0;
  while (timerSeconds() < stamp + 0.01F) ++readings;
  EXPECT_EQ(readings, 0);
  EXPECT_EQ(device.ticksSlept(), 1);
}

TEST_F(ConsoleTest, TimerReturnsToZeroAtMidnight) {
  device.setTime(86400.0 - 0.5 / 18.2);
  const float beforeMidnight = timerSeconds();
  EXPECT_NEAR(beforeMidnight, 86399.95, 0.01);
  const float afterMidnight = timerSeconds();  // same tick: sleeps one, past midnight
  EXPECT_FLOAT_EQ(afterMidnight, 0.0F);
}

class CommandTailTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    if (const char* old = std::getenv("TAVELORN_CMDTAIL")) saved = old;
  }
  void TearDown() override {
    if (saved) {
      ::setenv("TAVELORN_CMDTAIL", saved->c_str(), 1);
    } else {
      ::unsetenv("TAVELORN_CMDTAIL");
    }
  }
  std::optional<std::string> saved;
};

TEST_F(CommandTailTest, TailFromTheShellIsTrimmedAtTheFrontAndUpperCased) {
  struct Case {
    const char* tail;
    const char* expected;
  };
  const Case cases[] = {
      {"  foo.txt bar", "FOO.TXT BAR"},
      {"c:\\util\\edit.exe letter.txt  ", "C:\\UTIL\\EDIT.EXE LETTER.TXT  "},
      {"notes.txt\rjunk", "NOTES.TXT"},
      {"a\xE4\x84z.txt", "A\xE4\x84Z.TXT"},  // only a to z change
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    ::setenv("TAVELORN_CMDTAIL", c.tail, 1);
    EXPECT_EQ(commandTail(), c.expected) << "tail \"" << c.tail << "\"";
  }
}

TEST_F(CommandTailTest, WithoutTheShellsTailTheArgumentsAreJoined) {
  ::unsetenv("TAVELORN_CMDTAIL");
  std::string program = "tvchoose";
  std::string first = "c:\\tools\\view.exe";
  std::string second = "letter.txt";
  char* argv[] = {program.data(), first.data(), second.data(), nullptr};
  setProgramArguments(3, argv);
  EXPECT_EQ(commandTail(), "C:\\TOOLS\\VIEW.EXE LETTER.TXT");

  ::setenv("TAVELORN_CMDTAIL", " other.txt", 1);
  EXPECT_EQ(commandTail(), "OTHER.TXT") << "the shell's tail comes first";
}

// What the line editor makes of a script of keys, ended by Enter.
struct LineCase {
  const char* name;
  std::vector<std::string> keys;
  std::string line;
  std::size_t beeps = 0;
};

std::vector<std::string> typed(const std::string& text) {
  std::vector<std::string> keys;
  for (const char c : text) keys.emplace_back(1, c);
  return keys;
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

TEST_F(ConsoleTest, LineEditorKeys) {
  using namespace keys;
  const std::string k255(255, 'a');
  const std::vector<LineCase> cases = {
      {"immediate Enter", {}, ""},
      {"Esc then Enter", {kEsc}, ""},
      {"Esc erases and editing goes on", join({typed("abc"), {kEsc}, typed("d")}), "d"},
      {"overwrite is the start mode", join({typed("abc"), {kHome}, typed("X")}), "Xbc"},
      {"Ins inserts", join({typed("abc"), {kHome, kIns}, typed("X")}), "Xabc"},
      {"insert mode lasts while typing", join({typed("ac"), {kLeft, kIns}, typed("bb")}), "abbc"},
      {"Ins again overwrites", join({typed("abc"), {kHome, kIns, kIns}, typed("X")}), "Xbc"},
      {"a movement key ends insert mode",
       join({typed("abc"), {kHome, kIns}, typed("X"), {kRight}, typed("Y")}), "XaYc"},
      {"Backspace", join({typed("abc"), {kBackspace}}), "ab"},
      {"Backspace in the middle", join({typed("abc"), {kLeft, kBackspace}}), "ac"},
      {"Backspace at the start", join({typed("ab"), {kHome, kBackspace}}), "ab"},
      {"Del", join({typed("abc"), {kHome, kDel}}), "bc"},
      {"Del at the end", join({typed("abc"), {kDel}}), "abc"},
      {"Left and Right", join({typed("abc"), {kLeft, kLeft, kRight}, typed("X")}), "abX"},
      {"Right at the end adds a blank", join({typed("ab"), {kRight}, typed("c")}), "ab c"},
      {"Right at the end alone", join({typed("ab"), {kRight, kRight}}), "ab  "},
      {"Left at the start", join({typed("ab"), {kHome, kLeft}, typed("X")}), "Xb"},
      {"End", join({typed("abc"), {kHome, kEnd}, typed("d")}), "abcd"},
      {"Ctrl-End", join({typed("hello world"), {kHome, kCtrlRight, kCtrlEnd}}), "hello "},
      {"Ctrl-End at the start", join({typed("hello"), {kHome, kCtrlEnd}}), ""},
      {"Ctrl-Left to the start of a word", join({typed("one two3 four"), {kCtrlLeft}, typed("X")}),
       "one two3 Xour"},
      {"Ctrl-Left twice", join({typed("one two3 four"), {kCtrlLeft, kCtrlLeft}, typed("X")}),
       "one Xwo3 four"},
      {"Ctrl-Left over punctuation", join({typed("a.b-c"), {kCtrlLeft, kCtrlLeft}, typed("X")}),
       "a.X-c"},
      {"digits belong to words", join({typed("ab12 cd"), {kCtrlLeft, kCtrlLeft}, typed("X")}),
       "Xb12 cd"},
      {"Ctrl-Right", join({typed("one two"), {kHome, kCtrlRight}, typed("X")}), "one Xwo"},
      {"Ctrl-Right past the last word",
       join({typed("one two.."), {kHome, kCtrlRight, kCtrlRight}, typed("X")}), "one two..X"},
      {"Tab from the start", join({{kTab}, typed("x")}), "        x"},
      {"Tab to the next eighth column", join({typed("abc"), {kTab}, typed("x")}), "abc     x"},
      {"Tab on a multiple of 8", join({typed("abcdefgh"), {kTab}, typed("x")}),
       "abcdefgh        x"},
      {"Tab inserts in the middle", join({typed("ab"), {kHome, kTab}}), "        ab"},
      {"function keys are ignored",
       join({typed("a"), {kF1, extended(68), extended(134)}, typed("b")}), "ab"},
      {"Up, Down and PgUp beep", join({typed("a"), {kUp, kDown, kPgUp}, typed("b")}), "ab", 3},
      {"unused control characters beep", join({typed("a"), {"\x01", "\x1A"}, typed("b")}), "ab", 2},
      {"blanks stay", typed("  x  "), "  x  "},
      {"code page 437 letters", typed("\x84\x94"), "\x84\x94"},
      {"the 256th character is refused", join({typed(k255), typed("b")}), k255, 1},
      {"inserting into a full line", join({typed(k255), {kHome, kIns}, typed("b")}), k255, 1},
      {"overwriting in a full line", join({typed(k255), {kHome}, typed("b")}),
       "b" + k255.substr(1)},
      {"Right at the end of a full line", join({typed(k255), {kRight}}), k255, 1},
      {"Tab fills a full line only to its end",
       join({typed(std::string(250, 'a')), {kTab}, typed("x")}), std::string(250, 'a') + "     ",
       2},
  };
  for (const LineCase& c : cases) {
    host::HeadlessDevice script;
    attachDevice(script);
    locate(18, 20);
    script.pushKeys(c.keys);
    script.pushKey(kEnter);
    EXPECT_EQ(readLine(), c.line) << c.name;
    EXPECT_EQ(script.beeps().size(), c.beeps) << c.name;
    EXPECT_EQ(script.keysWaiting(), 0U) << c.name << ": Enter must end the line";
  }
}

// Notes where the console's cursor stands each time a key is asked for.
class CursorWatchingDevice : public host::HeadlessDevice {
 public:
  std::string pollKey() override {
    cursors.push_back(cursorState());
    return HeadlessDevice::pollKey();
  }
  std::vector<host::Cursor> cursors;
};

TEST_F(ConsoleTest, LineIsEchoedInTheCurrentColoursWithAVisibleCursor) {
  CursorWatchingDevice watching;
  attachDevice(watching);
  fillPattern();
  setColor(14, 4);
  locate(18, 20);
  watching.pushKeys({"a", "b", "c", keys::kLeft, keys::kBackspace, keys::kEnter});
  EXPECT_EQ(readLine(), "ac");

  EXPECT_EQ(rowText(18, 18, 24), "rrac rr") << "the removed character leaves a blank";
  for (int column = 20; column <= 22; ++column) {
    EXPECT_EQ(describe(screenBuffer().at(18, column)).substr(1), " 14/4") << "column " << column;
  }
  const std::vector<int> columns = {20, 21, 22, 23, 22, 21};
  ASSERT_EQ(watching.cursors.size(), columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    EXPECT_TRUE(watching.cursors[i].visible) << "key " << i;
    EXPECT_EQ(watching.cursors[i].row, 18) << "key " << i;
    EXPECT_EQ(watching.cursors[i].column, columns[i]) << "key " << i;
  }
  EXPECT_FALSE(cursorState().visible);
  EXPECT_EQ(cursorState().row, 18);
  EXPECT_EQ(cursorState().column, 22) << "no line end after the input";
}

// Types its keys only once the program has waited for them, as a user would.
class TypingLaterDevice : public host::HeadlessDevice {
 public:
  explicit TypingLaterDevice(std::vector<std::string> keys) : keys_(std::move(keys)) {
    setHasMouse(true);
    pushMouse({0, 1, 1});  // keeps the script from answering Esc before the keys come
  }
  void waitForInput(bool buttonDown) override {
    HeadlessDevice::waitForInput(buttonDown);
    if (idleWaits() == 1) pushKeys(keys_);
  }

 private:
  std::vector<std::string> keys_;
};

TEST_F(ConsoleTest, LineEditorShowsTheScreenBeforeItWaits) {
  TypingLaterDevice later({"z", keys::kEnter});
  attachDevice(later);
  locate(10, 10);
  putText("ready");
  locate(11, 10);
  EXPECT_EQ(readLine(), "z");
  EXPECT_EQ(later.idleWaits(), 1);
  ASSERT_GE(later.presents(), 1);
  EXPECT_EQ(host::screenText(later.lastPicture(), 10, 10).substr(9, 5), "ready");
  EXPECT_TRUE(later.lastCursor().visible);
  EXPECT_EQ(later.lastCursor().row, 11);
  EXPECT_EQ(later.lastCursor().column, 10);
}

TEST_F(ConsoleTest, LongInputWrapsAndScrollsLikeText) {
  fillPattern();
  setColor(7, 0);
  locate(24, 75);
  device.pushText("0123456789");
  device.pushKey(keys::kEnter);
  EXPECT_EQ(readLine(), "0123456789");
  EXPECT_EQ(rowText(23, 73, 80), "xx012345");
  EXPECT_EQ(rowText(24, 1, 6), "6789  ");
  EXPECT_EQ(rowText(25), std::string(80, 'y'));
  EXPECT_EQ(rowText(1), std::string(80, 'b'));
  EXPECT_EQ(cursorState().row, 24);
  EXPECT_EQ(cursorState().column, 5);
}

TEST_F(ConsoleTest, CtrlCBreaksOffAfterTheInput) {
  // The device shows the last picture's row 5 when the terminal is given back.
  class ShowingDevice : public host::HeadlessDevice {
   public:
    void suspend() override {
      std::fprintf(stderr, "[%s]\n", host::screenText(lastPicture(), 5, 5).c_str());
      HeadlessDevice::suspend();
    }
  };
  EXPECT_EXIT(
      {
        ShowingDevice showing;
        attachDevice(showing);
        setColor(7, 0);
        clearScreen();
        locate(5, 3);
        showing.pushKeys({"a", "b", "c", keys::kHome, keys::kCtrlC, "x", keys::kEnter});
        readLine();
        std::fputs("went on\n", stderr);
        std::exit(1);
      },
      ::testing::ExitedWithCode(130), "\\[  abc\\*Break\\* ");
}

class DirectoryTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    savedDirectory = std::filesystem::current_path();
    if (const char* old = std::getenv("TAVELORN_PREFIX")) savedPrefix = old;
    prefix = tv::testing::makeTempFolder("tv-console");
    tv::testing::makePrefix(prefix);
    std::filesystem::create_directories(prefix / "drive_c" / "Text");
    ::setenv("TAVELORN_PREFIX", prefix.c_str(), 1);
    std::filesystem::current_path(prefix / "drive_c");
    host::resetProcessDrives();
  }
  void TearDown() override {
    std::filesystem::current_path(savedDirectory);
    if (savedPrefix) {
      ::setenv("TAVELORN_PREFIX", savedPrefix->c_str(), 1);
    } else {
      ::unsetenv("TAVELORN_PREFIX");
    }
    host::resetProcessDrives();
    std::filesystem::remove_all(prefix);
  }
  std::filesystem::path prefix;
  std::filesystem::path savedDirectory;
  std::optional<std::string> savedPrefix;
};

TEST_F(DirectoryTest, ChangesTheDirectoryOfTheDriveItNames) {
  changeDirectory("C:\\TEXT");
  EXPECT_EQ(host::processDrives().currentDirectory('C'), "\\Text");
  EXPECT_EQ(std::filesystem::current_path(), prefix / "drive_c" / "Text");
  changeDirectory("\\");
  EXPECT_EQ(host::processDrives().currentDirectory('C'), "\\");
}

TEST_F(DirectoryTest, AMissingDirectoryStopsWithPathNotFound) {
  EXPECT_EXIT(
      {
        outputToStderr();
        changeDirectory("C:\\NOSUCH");
        std::exit(1);
      },
      ::testing::ExitedWithCode(1), "Path not found in module");
}

TEST_F(ConsoleTest, EndProgramShowsTheScreenAndGivesTheTerminalBack) {
  class EndingDevice : public host::HeadlessDevice {
   public:
    void suspend() override {
      std::fprintf(stderr, "given back after %d presents, row 1 [%s]\n", presents(),
                   host::screenText(lastPicture(), 1, 1).substr(0, 4).c_str());
    }
  };
  EXPECT_EXIT(
      {
        EndingDevice ending;
        attachDevice(ending);
        putText("done");
        endProgram();
      },
      ::testing::ExitedWithCode(0), "given back after 1 presents, row 1 \\[done\\]");
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

// Every test but this one attaches a device; ctest runs each test in a process of its own.
TEST(NoDevice, SaysOnceThatThereIsNoTerminalAndEveryKeyIsEsc) {
  ASSERT_FALSE(deviceAttached());
  ::testing::internal::CaptureStderr();
  const KeyCode first = readKey();
  presentScreen();
  const KeyCode second = readKey();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, keys::kEsc);
  EXPECT_EQ(second, keys::kEsc);
  EXPECT_EQ(said, "no terminal to show the chooser on: every key reads as Esc\n");
}

}  // namespace
}  // namespace tv

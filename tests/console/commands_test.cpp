#include "console/commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/files.h"
#include "files_support.h"
#include "host/cell_buffer.h"
#include "host/drives.h"
#include "support/headless_device.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Drive D holds the stand-in interpreter, which reports its arguments, its command tail and its
// standard input on standard output and a last line on standard error.
class RunCommandTest : public testing::PrefixFixture {
 protected:
  void SetUp() override {
    PrefixFixture::SetUp();
    mapDrive('d', TV_BIN_DIR);
    const char* comspec = std::getenv("COMSPEC");
    hadComspec_ = comspec != nullptr;
    savedComspec_ = hadComspec_ ? comspec : "";
    ::setenv("COMSPEC", "D:\\files_fake_shell", 1);
    setColor(7, 0);
    clearScreen();
  }
  void TearDown() override {
    if (hadComspec_) {
      ::setenv("COMSPEC", savedComspec_.c_str(), 1);
    } else {
      ::unsetenv("COMSPEC");
    }
    PrefixFixture::TearDown();
  }

  // The text of a screen row with the blanks at its end cut off.
  static std::string row(int number) {
    std::string text = host::screenText(screenBuffer(), number, number);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  static std::vector<std::string> rows(int first, int last) {
    std::vector<std::string> texts;
    for (int r = first; r <= last; ++r) texts.push_back(row(r));
    return texts;
  }

  bool hadComspec_ = false;
  std::string savedComspec_;
};

TEST_F(RunCommandTest, OutputLandsOnTheScreenFromTheCursorOn) {
  putText("before");
  locate(3, 5);
  setColor(14, 1);
  const std::string line = "If Not Exist C:\\Tavelorn\\TXT.DAT Copy C:\\Tavelorn\\TD.DAT X";
  runCommand(line);
  const std::vector<std::string> expected = {
      "    ARGC=3", "ARG1=/C", "ARG2=" + line, "TAIL=/C " + line,
      "STDIN=EOF",  // the command gets no keyboard of the chooser's
      "STDERR",     "",
  };
  EXPECT_EQ(rows(3, 9), expected);
  EXPECT_EQ(row(1), "before");
  EXPECT_EQ(screenBuffer().at(3, 5).attr, host::attribute(14, 1));
  EXPECT_EQ(screenBuffer().at(3, 4).attr, host::attribute(7, 0));
  EXPECT_EQ(cursorState().row, 9);
  EXPECT_EQ(cursorState().column, 1);
}

// A runner that takes the line carries it out in this process, its output on the screen as a
// started interpreter's would be; one that does not take it leaves the line to the interpreter.
TEST_F(RunCommandTest, ACommandRunnerTakesTheLineOrLeavesItToTheInterpreter) {
  std::vector<std::string> seen;
  setCommandRunner([&](std::string_view line, OutputSink& output) -> std::optional<host::DosError> {
    seen.emplace_back(line);
    if (line.starts_with("Copy")) {
      output.write("        1 file(s) cop");
      output.write("ied\r");
      output.write("\n");
      return host::DosError::DiskFull;
    }
    return std::nullopt;
  });
  locate(2, 1);
  runCommand("Copy C:\\Tavelorn\\TD.DAT C:\\Tavelorn\\TXT.DAT");
  EXPECT_EQ(rows(2, 3), (std::vector<std::string>{"        1 file(s) copied", ""}));
  EXPECT_EQ(cursorState().row, 3);
  EXPECT_EQ(lastCommandFailure(), host::DosError::DiskFull) << "the runner's report is kept";
  runCommand("Echo other");
  EXPECT_EQ(lastCommandFailure(), host::DosError::None) << "a started interpreter reports none";
  setCommandRunner(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"Copy C:\\Tavelorn\\TD.DAT C:\\Tavelorn\\TXT.DAT",
                                            "Echo other"}));
  // The interpreter ran the line it was left.
  EXPECT_EQ(rows(3, 5), (std::vector<std::string>{"ARGC=3", "ARG1=/C", "ARG2=Echo other"}));
}

TEST_F(RunCommandTest, LineEndsOfTheOutputMoveTheCursorAsOnAConsole) {
  struct Case {
    std::string raw;  // what the command prints, \r \n \t spelled out
    std::vector<std::string> rows;
    int row;
    int column;
  };
  const Case cases[] = {
      {"one\\r\\ntwo\\nthree", {"one", "two", "three"}, 3, 6},
      {"abc\\rX", {"Xbc", "", ""}, 1, 2},  // a lone CR goes back to column 1
      {"abc\\r", {"abc", "", ""}, 1, 1},
      {"abc\\r\\r\\nZ", {"abc", "Z", ""}, 2, 2},
      {"A\\tB\\tC", {"A       B       C", "", ""}, 1, 18},
      {"\\n\\nend\\r\\n", {"", "", "end"}, 4, 1},
      {"", {"", "", ""}, 1, 1},
  };
  for (const Case& c : cases) {
    clearScreen();
    runCommand("RAW:" + c.raw);
    EXPECT_EQ(rows(1, 3), c.rows) << c.raw;
    EXPECT_EQ(cursorState().row, c.row) << c.raw;
    EXPECT_EQ(cursorState().column, c.column) << c.raw;
  }
}

TEST_F(RunCommandTest, OutputEndingOnRow25GetsALineEnd) {
  locate(25, 1);
  runCommand("RAW:xyz");
  EXPECT_EQ(row(25), "xyz");
  EXPECT_EQ(cursorState().column, 1);
}

TEST_F(RunCommandTest, WithoutComspecTheInterpreterIsCommandComOnTheCurrentDrive) {
  ::unsetenv("COMSPEC");
  fs::create_symlink(fs::path(TV_BIN_DIR) / "files_fake_shell", onC("COMMAND.COM"));
  fs::current_path(onC("Tavelorn"));
  host::resetProcessDrives();
  runCommand("DIR");
  EXPECT_EQ(rows(1, 3), (std::vector<std::string>{"ARGC=3", "ARG1=/C", "ARG2=DIR"}));
}

TEST_F(RunCommandTest, TheLongestLineTheInterpreterTakesRuns) {
  const std::string longest(124, 'L');
  runCommand(longest);
  // 5 + 124 characters fill row 3 and go on in row 4.
  EXPECT_EQ(row(3), "ARG2=" + longest.substr(0, 75));
  EXPECT_EQ(row(4), longest.substr(75));
}

TEST_F(RunCommandTest, RefusalsStopTheProgram) {
  EXPECT_EXIT(
      {
        testing::stdoutToStderr();
        runCommand(std::string(125, 'L'));
      },
      ::testing::ExitedWithCode(1), testing::stopPattern("Illegal function call"));
  for (const char* comspec : {"D:\\NO_SUCH_SHELL", "Q:\\COMMAND.COM", "C:\\Tavelorn"}) {
    ::setenv("COMSPEC", comspec, 1);
    EXPECT_EXIT(
        {
          testing::stdoutToStderr();
          runCommand("DIR");
        },
        ::testing::ExitedWithCode(1), testing::stopPattern("Illegal function call"))
        << comspec;
  }
}

}  // namespace
}  // namespace tv

#include "control/launch_batch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "control/run_support.h"
#include "host/drives.h"
#include "launch/launch_guard.h"
#include "screen/list_view.h"
#include "state/run_state.h"

namespace tv {
namespace {

using testing::crlfLines;
using testing::kBaseBatch;

class LaunchBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::startHeadless(device_);
    testing::freshHome("");
  }

  std::string written(const std::string& key, const std::string& programPath,
                      const std::string& targetFile) {
    resetRunState();
    state.key = key;
    state.programPath = programPath;
    state.targetFile = targetFile;
    writeLaunchBatch();
    return testing::homeFile("TV.Bat");
  }

  host::HeadlessDevice device_;
};

TEST_F(LaunchBatch, OkWritesTheLaunchLines) {
  struct Case {
    std::string key;
    std::string programPath;
    std::string targetFile;
    std::vector<std::string> launchLines;
  };
  const Case cases[] = {
      {"O", "C:\\UTIL\\EDIT.EXE", "LETTER.TXT", {"@C:", "@CD\\UTIL", "@EDIT.EXE LETTER.TXT"}},
      {"o", "C:\\UTIL\\EDIT.EXE", "LETTER.TXT", {"@C:", "@CD\\UTIL", "@EDIT.EXE LETTER.TXT"}},
      {"O",
       "D:\\TOOLS\\CONV.BAT",
       "LETTER.TXT",
       {"@D:", "@CD\\TOOLS", "@Call CONV.BAT LETTER.TXT LETTER"}},
      {"O",
       "D:\\TOOLS\\conv.bat",
       "LETTER.TXT",
       {"@D:", "@CD\\TOOLS", "@Call conv.bat LETTER.TXT LETTER"}},
      {"O",
       "D:\\TOOLS\\Conv.Bat",
       "C:\\TEXT\\A.DOC",
       {"@D:", "@CD\\TOOLS", "@Call Conv.Bat C:\\TEXT\\A.DOC C:\\TEXT\\A"}},
      {"O", "C:\\EDIT.EXE", "LETTER.TXT", {"@C:", "@CD\\", "@EDIT.EXE LETTER.TXT"}},
      {"O", "\\UTIL\\EDIT.EXE", "LETTER.TXT", {"@", "@CD\\UTIL", "@EDIT.EXE LETTER.TXT"}},
      {"O",
       "C:\\DOS\\UTIL\\EDIT.EXE",
       "LETTER.TXT",
       {"@C:", "@CD\\DOS\\UTIL", "@EDIT.EXE LETTER.TXT"}},
      // ".BAT" must be the end of the path, not just somewhere in it.
      {"O", "C:\\X.BAT\\RUN.EXE", "A.TXT", {"@C:", "@CD\\X.BAT", "@RUN.EXE A.TXT"}},
      {"O", "C:\\T\\BAT", "A.TXT", {"@C:", "@CD\\T", "@BAT A.TXT"}},
      // Exactly four characters left to lose, and fewer: the short name is handed over whole.
      {"O", "C:\\T\\RUN.BAT", "AB.C", {"@C:", "@CD\\T", "@Call RUN.BAT AB.C "}},
      {"O", "C:\\T\\RUN.BAT", "A.B", {"@C:", "@CD\\T", "@Call RUN.BAT A.B A.B"}},
      // With no program at all Ok still writes lines the interpreter can carry out harmlessly.
      {"O", "", "A.TXT", {"@", "@CD\\", "@ A.TXT"}},
      {"C", "C:\\UTIL\\EDIT.EXE", "LETTER.TXT", {}},
      {"c", "C:\\UTIL\\EDIT.EXE", "LETTER.TXT", {}},
      {"\x1B", "C:\\UTIL\\EDIT.EXE", "LETTER.TXT", {}},
      {"", "", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(c.key, c.programPath, c.targetFile), testing::launchBatchWith(c.launchLines))
        << "key [" << c.key << "] program " << c.programPath << " target " << c.targetFile;
  }
}

TEST_F(LaunchBatch, EveryPercentIsWrittenDoubled) {
  struct Case {
    std::string programPath;
    std::string targetFile;
    std::vector<std::string> launchLines;
  };
  // The interpreter reads "%2" as an argument and "%%" as one "%".
  const Case cases[] = {
      {"C:\\UTIL\\EDIT.EXE",
       "C:\\WORK\\MY%20NOTES.TXT",
       {"@C:", "@CD\\UTIL", "@EDIT.EXE C:\\WORK\\MY%%20NOTES.TXT"}},
      {"C:\\UTIL\\EDIT.EXE", "100%.TXT", {"@C:", "@CD\\UTIL", "@EDIT.EXE 100%%.TXT"}},
      {"C:\\100%\\ED%1.EXE", "A.TXT", {"@C:", "@CD\\100%%", "@ED%%1.EXE A.TXT"}},
      {"D:\\T\\RUN.BAT",
       "C:\\W\\%%A.TXT",
       {"@D:", "@CD\\T", "@Call RUN.BAT C:\\W\\%%%%A.TXT C:\\W\\%%%%A"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written("O", c.programPath, c.targetFile), testing::launchBatchWith(c.launchLines))
        << c.programPath << " " << c.targetFile;
  }
}

TEST_F(LaunchBatch, ALaunchLineLongerThanTheInterpreterTakesIsNeverWritten) {
  // Counted as written: the "@" and every doubled "%" are part of the line.
  const std::string fits(124 - std::string("@EDIT.EXE ").size(), 'A');
  EXPECT_EQ(written("O", "C:\\UTIL\\EDIT.EXE", fits),
            testing::launchBatchWith({"@C:", "@CD\\UTIL", "@EDIT.EXE " + fits}));
  const std::string withPercent = fits.substr(2) + "%";  // 123 characters, 124 as written
  EXPECT_EQ(written("O", "C:\\UTIL\\EDIT.EXE", withPercent),
            testing::launchBatchWith({"@C:", "@CD\\UTIL", "@EDIT.EXE " + fits.substr(2) + "%%"}));

  const host::HostPath batch = host::processDrives().toHost(host::kLaunchBatchPath);
  ASSERT_EQ(batch.error, host::DosError::None);
  struct Case {
    std::string programPath;
    std::string targetFile;
  };
  const Case tooLong[] = {
      {"C:\\UTIL\\EDIT.EXE", fits + "A"},
      {"C:\\UTIL\\EDIT.EXE", fits.substr(1) + "%"},
      {"C:\\UTIL\\EDIT.EXE", std::string(200, 'B')},
      // The Call form holds the target twice.
      {"C:\\UTIL\\RUN.BAT", std::string(57, 'C')},
      {"C:\\" + std::string(122, 'D') + "\\EDIT.EXE", "A.TXT"},  // the CD line
  };
  for (const Case& c : tooLong) {
    testing::writeHostFile(batch.path, "stale\r\n");
    EXPECT_EXIT(
        {
          testing::sendStdoutToChildFile();
          launch::armLaunchGuard(batch.path, kBaseBatch);
          written("O", c.programPath, c.targetFile);
        },
        ::testing::ExitedWithCode(1), "")
        << c.programPath << " " << c.targetFile;
    EXPECT_NE(testing::readHostFile(testing::childOutputPath()).find("Bad file name in module"),
              std::string::npos)
        << c.targetFile;
    EXPECT_EQ(testing::homeFile("TV.Bat"), kBaseBatch) << c.targetFile;
  }
  // A Call line of 123 characters still fits.
  EXPECT_EQ(written("O", "C:\\UTIL\\RUN.BAT", std::string(56, 'C')),
            testing::launchBatchWith(
                {"@C:", "@CD\\UTIL",
                 "@Call RUN.BAT " + std::string(56, 'C') + " " + std::string(52, 'C')}));
}

// Ok launches the entry highlighted when the run ends, whatever the last drawing of the list
// showed: the launch lines are made from the choice itself.
TEST_F(LaunchBatch, OkLaunchesTheEntryHighlightedAtTheEnd) {
  const std::vector<std::string> listed = {"C:\\A\\ONE.EXE", "D:\\B\\TWO.BAT", "C:\\C\\THREE.EXE"};
  struct Case {
    const char* what;
    std::string commandProgram;  // named on the command line, shown with no row highlighted
    int drawnRow;                // the row highlighted at the last drawing
    int endRow;                  // the row highlighted at the end
    std::string replacedEntry;   // the entry in the end row's slot, changed since the drawing
    std::vector<std::string> launchLines;
  };
  const Case cases[] = {
      {"the highlight moved", "", 1, 2, "", {"@D:", "@CD\\B", "@Call TWO.BAT LETTER.TXT LETTER"}},
      {"the highlight moved up", "", 3, 1, "", {"@C:", "@CD\\A", "@ONE.EXE LETTER.TXT"}},
      {"the entry under it changed",
       "",
       1,
       1,
       "E:\\NEW\\FOUR.EXE",
       {"@E:", "@CD\\NEW", "@FOUR.EXE LETTER.TXT"}},
      {"it moved past the list: the entry last taken stays",
       "",
       2,
       5,
       "",
       {"@D:", "@CD\\B", "@Call TWO.BAT LETTER.TXT LETTER"}},
      {"a program from the command line, no row highlighted",
       "C:\\BIN\\VIEW.EXE",
       0,
       0,
       "",
       {"@C:", "@CD\\BIN", "@VIEW.EXE LETTER.TXT"}},
      {"a program from the command line, a row highlighted since",
       "C:\\BIN\\VIEW.EXE",
       0,
       3,
       "",
       {"@C:", "@CD\\C", "@THREE.EXE LETTER.TXT"}},
  };
  for (const Case& c : cases) {
    resetRunState();
    state.targetFile = "LETTER.TXT";
    state.listName = "TXT";
    state.programPath = c.commandProgram;
    for (std::size_t i = 0; i < listed.size(); ++i) entryAt(static_cast<int>(i) + 1) = listed[i];
    state.nextFree = static_cast<std::int16_t>(listed.size() + 1);
    state.selRow = static_cast<std::int16_t>(c.drawnRow);
    drawList();
    state.selRow = static_cast<std::int16_t>(c.endRow);
    if (!c.replacedEntry.empty()) entryAt(c.endRow) = c.replacedEntry;
    state.key = "O";
    EXPECT_EXIT(testing::endsAfter(exitSequence), ::testing::ExitedWithCode(0), "") << c.what;
    EXPECT_EQ(testing::homeFile("TV.Bat"), testing::launchBatchWith(c.launchLines)) << c.what;
  }
}

TEST_F(LaunchBatch, RewrittenBatchIsNoLongerGuarded) {
  const host::HostPath batch = host::processDrives().toHost(host::kLaunchBatchPath);
  ASSERT_EQ(batch.error, host::DosError::None);
  launch::armLaunchGuard(batch.path, kBaseBatch);
  const std::string okBatch = written("O", "C:\\UTIL\\EDIT.EXE", "LETTER.TXT");
  // A signal after the rewrite must not take the chosen launch away again.
  launch::fireLaunchGuard();
  EXPECT_EQ(testing::homeFile("TV.Bat"), okBatch);
  EXPECT_NE(okBatch, kBaseBatch);
}

}  // namespace
}  // namespace tv

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/commands.h"
#include "console/console.h"
#include "control/chooser.h"
#include "control/launch_batch.h"
#include "control/main_loop.h"
#include "control/run_support.h"
#include "control/start_up.h"
#include "host/keys.h"
#include "launch/launch_guard.h"
#include "os/child_start.h"
#include "state/run_state.h"
#include "support/headless_device.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using testing::crlfLines;
using testing::homeFile;
using testing::kBaseBatch;
using testing::listFile;

// One whole run of the chooser, as the launch batch starts it, in a child process: it ends the
// program. Its standard output (the fatal stop's message) is kept for the parent.
void runOnce(const std::string& commandTail, const std::vector<std::string>& keys) {
  testing::sendStdoutToChildFile();
  ::setenv("TAVELORN_CMDTAIL", commandTail.c_str(), 1);
  host::HeadlessDevice device;
  device.pushKeys(keys);
  resetRunState();
  attachDevice(device);
  runChooser();
  std::exit(0);  // as the program's main returns
}

// One run of the chooser carried inside this process, as tv carries it: its end comes back here
// with its status. A runner, when given, is set as the program sets its own.
int carriedRun(const std::string& commandTail, const std::vector<std::string>& keys,
               const CommandRunner& runner) {
  // Before the run: it is given this process's environment, which it gives back as it found it.
  ::setenv("TAVELORN_CMDTAIL", commandTail.c_str(), 1);
  os::ChildStart start;
  start.program = "TvChoose.EXE";
  start.carried = [&](const std::vector<std::string>&) {
    host::HeadlessDevice device;
    device.pushKeys(keys);
    struct Detach {
      ~Detach() { detachDevice(); }
    } detach;
    resetRunState();
    attachDevice(device);
    if (runner) setCommandRunner(runner);
    runChooser();
    return 0;
  };
  return os::runCarriedHere(start).status;
}

// Two runs in one process, the first ending in a fatal stop with its command runner still set:
// the second knows nothing of it, runs its command through the interpreter and ends with its
// Ok, not as a failure inside a stop would end it (at once, with nothing said or put back).
void runTwiceInOneProcess() {
  testing::sendStdoutToChildFile();
  int taken = 0;
  const int first = carriedRun(
      "NOTES.DOC", {"o"}, [&taken](std::string_view, OutputSink&) -> std::optional<host::DosError> {
        ++taken;
        return host::DosError::DiskFull;
      });
  const int second = carriedRun("NOTES.DOC", {"o"}, nullptr);
  std::printf("first %d, second %d, lines the first's runner took %d\n", first, second, taken);
  std::exit(0);
}

class WholeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testPrefix();
    testing::freshHome(listFile({"C:\\DOS\\EDIT.COM", "C:\\DOS\\MORE.COM"}));
    std::error_code ignored;
    fs::remove(testing::childOutputPath(), ignored);
  }

  static std::string childOutput() { return testing::readHostFile(testing::childOutputPath()); }
  static bool homeHas(const std::string& name) {
    return fs::exists(testing::testPrefix().home / name);
  }
};

TEST_F(WholeRun, EnterOnOkLaunchesTheHighlightedProgram) {
  // Written by hand, not by the chooser: plain lines and no line end at the end.
  testing::writeHostFile(testing::testPrefix().home / "TXT.DAT",
                         "C:\\DOS\\EDIT.COM\r\n\"C:\\WP\\WP.EXE\"\r\nC:\\UTIL\\EDIT.EXE");
  EXPECT_EXIT(runOnce("letter.txt", {keys::kDown, keys::kDown, keys::kEnter}),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(homeFile("TXT.DAT"),
            listFile({"C:\\DOS\\EDIT.COM", "C:\\WP\\WP.EXE", "C:\\UTIL\\EDIT.EXE"}));
  EXPECT_EQ(homeFile("TV.Bat"),
            testing::launchBatchWith({"@C:", "@CD\\UTIL", "@EDIT.EXE LETTER.TXT"}));
  EXPECT_EQ(childOutput(), "");
}

TEST_F(WholeRun, ProgramFromTheCommandLineIsAddedAndLaunched) {
  testing::writeHostFile(testing::testPrefix().home / "TXT.DAT", listFile({"C:\\WP\\WP.EXE"}));
  EXPECT_EXIT(runOnce("c:\\bin\\view.exe letter.txt", {keys::kEnter}), ::testing::ExitedWithCode(0),
              "");
  EXPECT_EQ(homeFile("TXT.DAT"), listFile({"C:\\WP\\WP.EXE", "C:\\BIN\\VIEW.EXE"}));
  EXPECT_EQ(homeFile("TV.Bat"),
            testing::launchBatchWith({"@C:", "@CD\\BIN", "@VIEW.EXE LETTER.TXT"}));
}

TEST_F(WholeRun, MissingListIsMadeFromTheTemplate) {
  EXPECT_EXIT(runOnce("NOTES.DOC", {"o"}), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(homeFile("DOC.DAT"), listFile({"C:\\DOS\\EDIT.COM", "C:\\DOS\\MORE.COM"}));
  EXPECT_EQ(homeFile("TD.DAT"), listFile({"C:\\DOS\\EDIT.COM", "C:\\DOS\\MORE.COM"}));
  EXPECT_EQ(homeFile("TV.Bat"),
            testing::launchBatchWith({"@C:", "@CD\\DOS", "@EDIT.COM NOTES.DOC"}));
}

TEST_F(WholeRun, ASecondRunInTheSameProcessStartsFromACleanConsole) {
  EXPECT_EXIT(runTwiceInOneProcess(), ::testing::ExitedWithCode(0), "");
  const std::string output = childOutput();
  EXPECT_NE(output.find("Disk full in module "), std::string::npos) << output;
  EXPECT_NE(output.find("first 1, second 0, lines the first's runner took 1\n"), std::string::npos)
      << output;
  EXPECT_EQ(homeFile("DOC.DAT"), listFile({"C:\\DOS\\EDIT.COM", "C:\\DOS\\MORE.COM"}));
  EXPECT_EQ(homeFile("TV.Bat"),
            testing::launchBatchWith({"@C:", "@CD\\DOS", "@EDIT.COM NOTES.DOC"}));
}

TEST_F(WholeRun, CancelAndEscSaveTheListButLaunchNothing) {
  // Ctrl-C (which a terminal also gives for Ctrl-\) ends the run as Esc does.
  for (const std::string& ending : {std::string("C"), std::string("c"), keys::kEsc, keys::kCtrlC}) {
    testing::writeHostFile(testing::testPrefix().home / "TXT.DAT",
                           listFile({"C:\\A\\ONE.EXE", "C:\\B\\TWO.EXE", "C:\\C\\THREE.EXE"}));
    EXPECT_EXIT(runOnce("LETTER.TXT", {keys::kDown, "d", ending}), ::testing::ExitedWithCode(0),
                "");
    EXPECT_EQ(homeFile("TXT.DAT"), listFile({"C:\\A\\ONE.EXE", "C:\\C\\THREE.EXE"}))
        << "ended by [" << ending << "]";
    EXPECT_EQ(homeFile("TV.Bat"), kBaseBatch) << "ended by [" << ending << "]";
  }
}

TEST_F(WholeRun, NoFileNameWritesOnlyTheBaseForm) {
  EXPECT_EXIT(runOnce("", {}), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(homeFile("TV.Bat"), kBaseBatch);
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(testing::testPrefix().home)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"TD.DAT", "TV.Bat"}));
}

TEST_F(WholeRun, LongestListNameThatFitsIsUsed) {
  const std::string extension(27, 'X');
  EXPECT_EXIT(runOnce("A." + extension, {keys::kEsc}), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(homeFile(extension + ".DAT"), listFile({"C:\\DOS\\EDIT.COM", "C:\\DOS\\MORE.COM"}));
}

TEST_F(WholeRun, BadListNameStopsBeforeTouchingAnyFile) {
  const std::string tails[] = {"LETTER.T*T",
                               "A.B+C",
                               "A.B;C",
                               "A.B=C",
                               "A.B[C]",
                               "A.B|C",
                               "A.B<C",
                               "A.B>C",
                               "A.B?C",
                               "A.B\"C",
                               "A.B/C",
                               "A.B,C",
                               "A.B\x01"
                               "C",
                               "A." + std::string(28, 'X')};
  for (const std::string& tail : tails) {
    EXPECT_EXIT(runOnce(tail, {keys::kEnter}), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(childOutput().find("Bad file name in module "), std::string::npos)
        << "target " << tail << " gave: " << childOutput();
    EXPECT_EQ(homeFile("TV.Bat"), kBaseBatch) << "target " << tail;
    std::size_t files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(testing::testPrefix().home)) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 2u) << "target " << tail;  // TD.DAT and TV.Bat only
  }
}

// A name that holds a line end must not smuggle a command of its own into the launch batch.
TEST_F(WholeRun, LaunchValueHoldingALineEndIsRefused) {
  const struct {
    std::string commandTail;
    std::string list;
  } cases[] = {
      {"LETTER.TXT", "\"C:\\E\\E.EXE\r\n@ECHO INJECTED\"\r\n"},
      {"LETTER.TXT", "\"C:\r\n@ECHO INJECTED\\E.EXE\"\r\n"},  // in the drive part alone
      {"C:\\E\\E.EXE\n@ECHO LETTER.TXT", ""},
      {"C:\\E\\E.EXE A.TXT\n@ECHO.TXT", ""},
      {"C:\\E\\E.EXE A\x1A.TXT", ""},
  };
  for (const auto& c : cases) {
    testing::writeHostFile(testing::testPrefix().home / "TXT.DAT", c.list);
    EXPECT_EXIT(runOnce(c.commandTail, {c.list.empty() ? "o" : keys::kEnter}),
                ::testing::ExitedWithCode(1), "");
    EXPECT_NE(childOutput().find("Bad file name in module "), std::string::npos)
        << "tail " << c.commandTail << " gave: " << childOutput();
    EXPECT_EQ(homeFile("TV.Bat"), kBaseBatch) << "tail " << c.commandTail;
  }
}

TEST_F(WholeRun, ALaunchLinePastTheLimitStopsAfterTheListIsSaved) {
  testing::writeHostFile(testing::testPrefix().home / "TXT.DAT", listFile({"C:\\WP\\WP.EXE"}));
  // "@VIEW.EXE " and the target, its "%" doubled: 125 characters as written.
  const std::string target = "C:\\X\\" + std::string(104, 'A') + "%.TXT";
  EXPECT_EXIT(runOnce("c:\\bin\\view.exe " + target, {keys::kEnter}), ::testing::ExitedWithCode(1),
              "");
  EXPECT_NE(childOutput().find("Bad file name in module "), std::string::npos) << childOutput();
  EXPECT_EQ(homeFile("TXT.DAT"), listFile({"C:\\WP\\WP.EXE", "C:\\BIN\\VIEW.EXE"}));
  EXPECT_EQ(homeFile("TV.Bat"), kBaseBatch);
}

TEST_F(WholeRun, MissingTemplateStopsWithFileNotFound) {
  fs::remove(testing::testPrefix().home / "TD.DAT");
  EXPECT_EXIT(runOnce("LETTER.TXT", {keys::kEnter}), ::testing::ExitedWithCode(1), "");
  EXPECT_NE(childOutput().find("File not found in module "), std::string::npos) << childOutput();
  EXPECT_FALSE(homeHas("TXT.DAT"));
  EXPECT_EQ(homeFile("TV.Bat"), kBaseBatch);
}

TEST_F(WholeRun, MissingHomeFolderStopsWithPathNotFound) {
  fs::remove_all(testing::testPrefix().home);
  EXPECT_EXIT(runOnce("LETTER.TXT", {keys::kEnter}), ::testing::ExitedWithCode(1), "");
  EXPECT_NE(childOutput().find("Path not found in module "), std::string::npos) << childOutput();
  EXPECT_FALSE(fs::exists(testing::testPrefix().home));
}

// New, from the key to the launch: what each text stores, what ends up highlighted, whether the
// run ends, and what the launch batch then launches. A text New does not take is answered with
// the beep, and the run goes on (here to an Esc) as after an empty line.
TEST_F(WholeRun, NewLaunchesOnlyWhatItTook) {
  const fs::path savedDirectory = fs::current_path();
  const fs::path zLink = testing::testPrefix().root / "dosdevices" / "z:";
  fs::create_directory_symlink("/", zLink);
  const std::vector<std::string> listed = {"C:\\DOS\\EDIT.COM", "C:\\DOS\\MORE.COM"};
  const std::string cat = "Z:\\usr\\bin\\cat";
  const std::string catLaunch =
      testing::launchBatchWith({"@Z:", "@CD\\usr\\bin", "@cat LETTER.TXT"});
  struct Case {
    std::string typed;
    std::vector<std::string> stored;  // the list after the run
    int highlighted;                  // the list row highlighted after Enter in the box
    bool runEnds;                     // at that Enter
    std::string batch;
    std::size_t beeps;
  };
  std::vector<std::string> withCat = listed;
  withCat.push_back(cat);
  const Case cases[] = {
      {"EDIT.EXE", listed, 1, false, kBaseBatch, 1},
      {"C\\", listed, 1, false, kBaseBatch, 1},
      {"C:\\A\"B.EXE", listed, 1, false, kBaseBatch, 1},
      {"/usr/bin/cat", withCat, 3, true, catLaunch, 0},
      {cat, withCat, 3, true, catLaunch, 0},
      {"/usr/bin/no-such-program", listed, 1, false, kBaseBatch, 1},
      {"", listed, 1, false, kBaseBatch, 0},
  };
  for (const Case& c : cases) {
    testing::freshHome(listFile(listed));
    host::HeadlessDevice device;
    testing::startHeadless(device);
    ::setenv("TAVELORN_CMDTAIL", "LETTER.TXT", 1);
    startUp();
    const std::size_t startBeeps = device.beeps().size();
    device.pushKeys({"n"});
    device.pushText(c.typed);
    device.pushKeys({keys::kEnter, keys::kEsc});
    mainLoop();
    EXPECT_EQ(device.keysWaiting() == 1, c.runEnds) << c.typed;
    EXPECT_EQ(state.key, c.runEnds ? "O" : keys::kEsc) << c.typed;
    EXPECT_EQ(state.selRow + state.topRow, c.highlighted) << c.typed;
    EXPECT_EQ(screenBuffer().at(9 + c.highlighted, 17).attr, host::attribute(15, 1)) << c.typed;
    EXPECT_EQ(device.beeps().size() - startBeeps, c.beeps) << c.typed;
    EXPECT_EXIT(testing::endsAfter(exitSequence), ::testing::ExitedWithCode(0), "") << c.typed;
    EXPECT_EQ(homeFile("TXT.DAT"), listFile(c.stored)) << c.typed;
    EXPECT_EQ(homeFile("TV.Bat"), c.batch) << c.typed;
    launch::disarmLaunchGuard();
  }
  fs::current_path(savedDirectory);
  ::unsetenv("TAVELORN_CMDTAIL");
  fs::remove(zLink);
}

}  // namespace
}  // namespace tv

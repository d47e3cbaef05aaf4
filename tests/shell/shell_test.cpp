#include "shell/shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shell/command_text.h"
#include "shell_fixture.h"

namespace tv::shell::testing {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// The launch batch in its base form: four lines (60 bytes) that never change, then what the
// chooser writes after them.
const std::string kBase = "@C:\r\n@IF %1.==. GoTo End\r\n@CD\\Tavelorn\r\nTvChoose.EXE %1 %2\r\n";
const std::string kBaseEnd = "@echo.\r\n@echo.\r\n:End\r\n@CD\\\r\n";

class ResumeTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    batch_ = writeFile("drive_c/Tavelorn/TV.Bat", "(read from memory)");
    writeFile("drive_c/Tavelorn/TvChoose.EXE", "");
    writeFile("drive_d/X/EDIT", "");
    writeFile("drive_c/TEXT/LETTER.TXT", "");
    text_ = std::make_shared<std::string>(kBase + kBaseEnd);
    environment_.memoryBatches[batch_] = text_;
  }
  fs::path batch_;
  std::shared_ptr<std::string> text_;
};

TEST_F(ResumeTest, TheBatchGoesOnAfterTheLineThatStartedTheRewriter) {
  struct Case {
    std::string name;
    std::string arguments;
    std::string rewrite;  // what the chooser leaves in the file; empty: it is not started
    std::vector<std::string> programs;
    Lines output;
  };
  const std::vector<Case> cases = {
      {"Ok",
       "C:\\TEXT\\LETTER.TXT",
       kBase + "@echo.\r\n@echo.\r\n@D:\r\n@CD\\X\r\n@EDIT C:\\TEXT\\LETTER.TXT\r\n" +
           ":End\r\n@CD\\\r\n",
       {"TvChoose.EXE", "EDIT"},
       {"", "C:\\TAVELORN>TvChoose.EXE C:\\TEXT\\LETTER.TXT ", "", ""}},
      {"Cancel",
       "LETTER.TXT",
       kBase + kBaseEnd,
       {"TvChoose.EXE"},
       {"", "C:\\TAVELORN>TvChoose.EXE LETTER.TXT ", "", ""}},
      // The file ends before the remembered position: nothing more to run.
      {"Shortened",
       "LETTER.TXT",
       "@C:\r\n",
       {"TvChoose.EXE"},
       {"", "C:\\TAVELORN>TvChoose.EXE LETTER.TXT "}},
      // The lines before the position changed too: someone else rewrote the batch, and it ends
      // without reading on.
      {"Changed base",
       "LETTER.TXT",
       "@ECHO never\r\n@IF %1.==. ECHO never\r\n@ECHO never\r\n@ECHO nah\r\n@ECHO after\r\n",
       {"TvChoose.EXE"},
       {"", "C:\\TAVELORN>TvChoose.EXE LETTER.TXT "}},
      // Only one byte of them changed.
      {"One byte of the base",
       "LETTER.TXT",
       "@D:\r\n" + kBase.substr(5) + "@ECHO after\r\n",
       {"TvChoose.EXE"},
       {"", "C:\\TAVELORN>TvChoose.EXE LETTER.TXT "}},
      {"No argument", "", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *text_ = kBase + kBaseEnd;
    environment_.started.clear();
    environment_.effects["TvChoose.EXE"] = [&](const ProgramStart&) { *text_ = c.rewrite; };
    ASSERT_EQ(drives_->changeDirectory("C:\\"), host::DosError::None);
    EXPECT_EQ(run("C:\\Tavelorn\\TV.Bat " + c.arguments), c.output);
    std::vector<std::string> programs;
    for (const ProgramStart& start : environment_.started) {
      programs.push_back(start.program.filename().string());
    }
    EXPECT_EQ(programs, c.programs);
  }
}

TEST_F(ResumeTest, LaunchLinesReachTheProgramInItsDirectory) {
  environment_.effects["TvChoose.EXE"] = [&](const ProgramStart&) {
    *text_ = kBase + "@echo.\r\n@echo.\r\n@D:\r\n@CD\\X\r\n@EDIT c:\\text\\letter.txt\r\n" +
             ":End\r\n@CD\\\r\n";
  };
  run("C:\\Tavelorn\\TV.Bat C:\\TEXT\\LETTER.TXT");
  ASSERT_EQ(environment_.started.size(), 2u);
  const ProgramStart& chooser = environment_.started[0];
  EXPECT_EQ(chooser.workingDirectory, host("drive_c/Tavelorn"));
  EXPECT_EQ(chooser.commandTail, " C:\\TEXT\\LETTER.TXT ");
  EXPECT_EQ(chooser.arguments, std::vector<std::string>{host("drive_c/TEXT/LETTER.TXT").string()});
  const ProgramStart& editor = environment_.started[1];
  EXPECT_EQ(editor.program, host("drive_d/X/EDIT"));
  EXPECT_EQ(editor.workingDirectory, host("drive_d/X"));
  EXPECT_EQ(editor.commandTail, " c:\\text\\letter.txt");
  EXPECT_EQ(editor.arguments, std::vector<std::string>{host("drive_c/TEXT/LETTER.TXT").string()});
  // "@CD\" ran on drive D, which stays current.
  EXPECT_EQ(drives_->currentDrive(), 'D');
  EXPECT_EQ(drives_->currentDirectory('D'), "\\");
}

TEST_F(ShellTest, TemplateCopyOnlyWhenTheListIsMissing) {
  writeFile("drive_c/Tavelorn/TD.DAT", "\"C:\\UTIL\\EDIT.EXE\"\r\n");
  const std::string line =
      "If Not Exist C:\\Tavelorn\\TXT.DAT Copy C:\\Tavelorn\\TD.DAT C:\\Tavelorn\\TXT.DAT";
  EXPECT_EQ(run(line), Lines{"        1 file(s) copied"});
  // The target keeps the spelling given.
  EXPECT_EQ(readFile("drive_c/Tavelorn/TXT.DAT"), "\"C:\\UTIL\\EDIT.EXE\"\r\n");

  writeFile("drive_c/Tavelorn/TXT.DAT", "\"mine\"\r\n");
  EXPECT_EQ(run(line), Lines{});
  EXPECT_EQ(readFile("drive_c/Tavelorn/TXT.DAT"), "\"mine\"\r\n");
  // Names match without regard to case: a list saved in lower case counts as existing.
  fs::remove(host("drive_c/Tavelorn/TXT.DAT"));
  writeFile("drive_c/Tavelorn/txt.dat", "\"lower\"\r\n");
  EXPECT_EQ(run(line), Lines{});
  EXPECT_FALSE(fs::exists(host("drive_c/Tavelorn/TXT.DAT")));
}

TEST_F(ShellTest, CopyFailuresAndTargets) {
  writeFile("drive_c/A.TXT", "bytes\x1A\r\n");
  fs::create_directories(host("drive_d/Into"));
  struct Case {
    std::string line;
    Lines output;
    std::string created;  // below the prefix, or empty
  };
  const std::vector<Case> cases = {
      {"COPY C:\\MISSING.TXT C:\\B.TXT", {"File not found", "        0 file(s) copied"}, ""},
      {"COPY C:\\A.TXT D:\\Into", {"        1 file(s) copied"}, "drive_d/Into/A.TXT"},
      {"copy a.txt D:\\Into\\New.Txt /B", {"        1 file(s) copied"}, "drive_d/Into/New.Txt"},
      {"COPY C:\\A.TXT C:\\NOWHERE\\B.TXT", {"Path not found", "        0 file(s) copied"}, ""},
      {"COPY C:\\A.TXT c:\\a.txt",
       {"File cannot be copied onto itself", "        0 file(s) copied"},
       ""},
      {"COPY Q:\\A.TXT C:\\B.TXT", {"Invalid drive specification", "        0 file(s) copied"}, ""},
      {"COPY", {"Required parameter missing"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line), c.output) << "line: " << c.line;
    if (!c.created.empty()) {
      EXPECT_EQ(readFile(c.created), "bytes\x1A\r\n") << "line: " << c.line;
    }
  }
  EXPECT_FALSE(fs::exists(host("drive_c/B.TXT")));
}

TEST_F(ShellTest, IfArgumentJumpsToEndWhenThereIsNone) {
  writeFile("drive_c/T.BAT", "@IF %1.==. GoTo End\r\n@ECHO ran with %1\r\n:End\r\n@ECHO end\r\n");
  EXPECT_EQ(run("T.BAT"), (Lines{"end"}));
  EXPECT_EQ(run("T.BAT LETTER.TXT"), (Lines{"ran with LETTER.TXT", "end"}));
  // Comparisons are exact, letter case included.
  writeFile("drive_c/T.BAT", "@IF %1==abc ECHO same\r\n@IF NOT %1==abc ECHO differs\r\n");
  EXPECT_EQ(run("T.BAT abc"), (Lines{"same"}));
  EXPECT_EQ(run("T.BAT ABC"), (Lines{"differs"}));
}

TEST_F(ShellTest, GotoFindsLabelsWithoutRegardToCaseFromTheStart) {
  const std::vector<std::string> labels = {":End", ":END", ":end", "  :eNd trailing words"};
  for (const std::string& label : labels) {
    writeFile("drive_c/T.BAT", "@ECHO start\r\n@IF %1.==again. GOTO finish\r\n" + label +
                                   "\r\n@ECHO at end\r\n@GoTo FINISH\r\n@ECHO skipped\r\n"
                                   ":Finish\r\n@ECHO done\r\n");
    EXPECT_EQ(run("T.BAT"), (Lines{"start", "at end", "done"})) << "label: " << label;
  }
  // A jump back to a label before the line: the search starts at the first byte.
  writeFile("drive_c/T.BAT",
            "@GOTO second\r\n:first\r\n@ECHO first\r\n@GOTO :out\r\n"
            ":second\r\n@ECHO second\r\n@GOTO first\r\n:out\r\n");
  EXPECT_EQ(run("T.BAT"), (Lines{"second", "first"}));
}

TEST_F(ShellTest, LabelNotFoundEndsOnlyThatBatch) {
  writeFile("drive_c/INNER.BAT", "@ECHO inner\r\n@GOTO nowhere\r\n@ECHO inner after\r\n");
  writeFile("drive_c/OUTER.BAT", "@CALL INNER\r\n@ECHO outer after\r\n@GOTO\r\n@ECHO never\r\n");
  EXPECT_EQ(run("OUTER"), (Lines{"inner", "Label not found", "outer after", "Label not found"}));
}

TEST_F(ShellTest, ArgumentsOfABatch) {
  writeFile("drive_c/ARGS.BAT",
            "@ECHO [%0] [%1] [%2] [%9]\r\n@ECHO 100%% of %%1 is %1\r\n@ECHO %5%6%7%8\r\n");
  EXPECT_EQ(run("args.bat a  b c d e f g h i j k"),
            (Lines{"[args.bat] [a] [b] [i]", "100% of %1 is a", "efgh"}));
  EXPECT_EQ(run("C:\\ARGS"), (Lines{"[C:\\ARGS] [] [] []", "100% of %1 is ", "ECHO is on"}));
}

TEST_F(ShellTest, EchoShowsLinesAfterThePrompt) {
  fs::create_directories(host("drive_c/Tavelorn"));
  writeFile(
      "drive_c/E.BAT",
      "CD\\tavelorn\r\nREM shown\r\n@REM not shown\r\nECHO\r\necho off\r\nECHO hidden "
      "line\r\nECHO\r\n:label\r\n\r\n@echo on\r\necho. \r\necho visible | not a pipe > x\r\n"
      "echo shown in full > y\r\n");
  EXPECT_EQ(run("E.BAT"),
            (Lines{"", "C:\\>CD\\tavelorn", "", "C:\\TAVELORN>REM shown", "", "C:\\TAVELORN>ECHO",
                   "ECHO is on", "", "C:\\TAVELORN>echo off", "hidden line", "ECHO is off", "",
                   "C:\\TAVELORN>echo. ", " ", "", "C:\\TAVELORN>echo visible | not a pipe > x",
                   "", "C:\\TAVELORN>echo shown in full > y"}));
  // The echoed line is the whole line; what the commands write goes where it redirects, their
  // messages too.
  EXPECT_EQ(readFile("drive_c/Tavelorn/x"), "Bad command or file name\r\n");
  EXPECT_EQ(readFile("drive_c/Tavelorn/y"), "shown in full \r\n");
}

TEST_F(ShellTest, CallComesBackAndAPlainBatchNameReplaces) {
  writeFile("drive_c/A.BAT",
            "@ECHO a1\r\n@CALL B.BAT x\r\n@ECHO a2\r\n@c y\r\n@ECHO never after c\r\n");
  writeFile("drive_c/B.BAT", "@ECHO b %1\r\n");
  writeFile("drive_c/C.BAT", "@ECHO c %1\r\n@CALL B z\r\n@ECHO c again\r\n");
  EXPECT_EQ(run("A"), (Lines{"a1", "b x", "a2", "c y", "b z", "c again"}));
}

// Between programs the lines come from what was read; a COPY, and a program run from a batch
// that another one CALLed, may rewrite a running batch, which is then read anew.
TEST_F(ShellTest, ARunningBatchIsReadAnewAfterACopyAndAfterAProgram) {
  const std::string copying = "@ECHO OFF\r\nCOPY C:\\NEXT.TXT C:\\RUN.BAT\r\n";
  writeFile("drive_c/RUN.BAT", copying + "ECHO old\r\n:a\r\nECHO old a\r\n");
  writeFile("drive_c/NEXT.TXT", copying + "GOTO b\r\n:b\r\nECHO new b\r\n");
  EXPECT_EQ(run("RUN"), (Lines{"        1 file(s) copied", "new b"}));

  writeFile("drive_c/PROG.EXE", "");
  writeFile("drive_c/INNER.BAT", "@PROG\r\n");
  writeFile("drive_c/OUTER.BAT", "@ECHO OFF\r\nCALL INNER\r\nGOTO a\r\n:a\r\nECHO old\r\n");
  environment_.effects["PROG.EXE"] = [&](const ProgramStart&) {
    writeFile("drive_c/OUTER.BAT", "@ECHO OFF\r\nCALL INNER\r\nGOTO b\r\n:b\r\nECHO new\r\n");
  };
  EXPECT_EQ(run("OUTER"), (Lines{"new"}));
}

// The lines between two programs see the drives as they stood after the first: a program may
// point a drive elsewhere, and the next line, its IF EXIST and its CD go there.
TEST_F(ShellTest, ADriveAProgramPointedElsewhereIsSeenByTheNextLines) {
  writeFile("drive_c/PROG.EXE", "");
  writeFile("drive_d/Old/MARK.TXT", "");
  writeFile("drive_e/New/MARK.TXT", "");
  environment_.effects["PROG.EXE"] = [&](const ProgramStart&) {
    fs::remove(prefix_ / "dosdevices" / "d:");
    fs::create_directory_symlink("../drive_e", prefix_ / "dosdevices" / "d:");
  };
  writeFile("drive_c/T.BAT",
            "@ECHO OFF\r\nIF EXIST D:\\OLD\\MARK.TXT ECHO old before\r\nPROG\r\n"
            "IF EXIST D:\\OLD\\MARK.TXT ECHO old after\r\n"
            "IF EXIST D:\\NEW\\MARK.TXT ECHO new after\r\nCD D:\\NEW\r\nCD D:\r\n");
  EXPECT_EQ(run("T"), (Lines{"old before", "new after", "D:\\NEW"}));
}

TEST_F(ShellTest, ACalledBatchGivesTheEchoStateBack) {
  writeFile("drive_c/QUIET.BAT", "@ECHO OFF\r\nECHO in quiet\r\n");
  writeFile("drive_c/MAIN.BAT", "@CALL QUIET\r\nREM echoed\r\n");
  EXPECT_EQ(run("MAIN"), (Lines{"in quiet", "", "C:\\>REM echoed"}));
}

TEST_F(ShellTest, BadCommandAndTheBatchGoesOn) {
  writeFile("drive_c/T.BAT",
            "@NOSUCH a b\r\n@C:\\NO\\SUCH.EXE\r\n@Q:\\X.EXE\r\n@ECHO still here\r\n");
  EXPECT_EQ(run("T"), (Lines{"Bad command or file name", "Bad command or file name",
                             "Bad command or file name", "still here"}));
  EXPECT_TRUE(environment_.started.empty());
}

TEST_F(ShellTest, LinesLongerThan124CharactersAreRefused) {
  writeFile("drive_c/PROG", "");
  const std::string fits = "PROG " + std::string(124 - 5, 'x');
  const std::string tooLong = fits + "x";
  const std::string refused = "Command line too long (more than 124 characters)";
  EXPECT_EQ(run(fits), Lines{});
  EXPECT_EQ(environment_.started.size(), 1u);
  EXPECT_EQ(run(tooLong), Lines{refused});
  EXPECT_EQ(environment_.started.size(), 1u);
  // In a batch the limit holds for the line as carried out, after substitution.
  writeFile("drive_c/LONG.BAT", "@PROG " + std::string(110, 'y') + "%1\r\n@ECHO goes on\r\n");
  EXPECT_EQ(run("LONG " + std::string(9, 'z')), (Lines{"goes on"}));
  EXPECT_EQ(run("LONG " + std::string(10, 'z')), (Lines{refused, "goes on"}));
  EXPECT_EQ(environment_.started.size(), 2u);
}

TEST_F(ShellTest, ChangeDirectoryAndDrive) {
  fs::create_directories(host("drive_c/Util/Sub"));
  fs::create_directories(host("drive_d/Tools"));
  struct Case {
    std::string line;
    Lines output;
  };
  // One session: each line starts where the one before left off.
  const std::vector<Case> cases = {
      {"CD", {"C:\\"}},
      {"CD\\UTIL", {}},
      {"CD", {"C:\\UTIL"}},
      {"cd sub", {}},
      {"chdir", {"C:\\UTIL\\SUB"}},
      {"CD..", {}},
      {"CD \\MISSING", {"Invalid directory"}},
      {"CD", {"C:\\UTIL"}},
      {"CD D:\\TOOLS", {}},
      {"CD D:", {"D:\\TOOLS"}},
      {"CD", {"C:\\UTIL"}},
      {"D:", {}},
      {"CD", {"D:\\TOOLS"}},
      {"Q:", {"Invalid drive specification"}},
      {"CD Q:\\X", {"Invalid drive specification"}},
      {"c:", {}},
      {"CD\\", {}},
      {"CD", {"C:\\"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.line), c.output) << "line: " << c.line;
  EXPECT_EQ(fs::current_path(), host("drive_c"));
}

TEST_F(ShellTest, ProgramsAreLookedUpByExtensionInDosOrder) {
  struct Case {
    std::vector<std::string> files;  // in C:\BIN
    std::string word;
    std::string found;  // file name, or empty
  };
  const std::vector<Case> cases = {
      {{"TOOL.COM", "TOOL.EXE", "TOOL.BAT", "TOOL"}, "tool", "TOOL.COM"},
      {{"TOOL.EXE", "TOOL.BAT", "TOOL"}, "TOOL", "TOOL.EXE"},
      {{"TOOL.BAT", "TOOL"}, "Tool", "TOOL.BAT"},
      {{"tool"}, "TOOL", "tool"},
      {{"TOOL.EXE"}, "TOOL.EXE", "TOOL.EXE"},
      {{"TOOL"}, "TOOL.EXE", ""},  // a name with an extension is taken as it stands
      {{"TOOL.TXT"}, "TOOL", ""},
      {{"TOOL.EXE"}, "C:\\BIN\\TOOL", "TOOL.EXE"},
      {{"TOOL.EXE"}, "\\BIN\\TOOL", "TOOL.EXE"},
      {{"TOOL.EXE"}, "OTHER", ""},
  };
  fs::create_directories(host("drive_c/BIN/TOOL.DIR"));
  ASSERT_EQ(drives_->changeDirectory("C:\\BIN"), host::DosError::None);
  for (const Case& c : cases) {
    for (const std::string& file : c.files) writeFile("drive_c/BIN/" + file, "");
    const fs::path found = findProgram(*drives_, c.word);
    EXPECT_EQ(found.empty() ? std::string() : found.filename().string(), c.found)
        << "word: " << c.word << " files: " << ::testing::PrintToString(c.files);
    for (const std::string& file : c.files) fs::remove(host("drive_c/BIN/" + file));
  }
  EXPECT_TRUE(findProgram(*drives_, "TOOL.DIR").empty());  // a folder is no program
}

TEST_F(ShellTest, ProgramArgumentsTailAndDirectory) {
  writeFile("drive_d/Util/EDIT.EXE", "");
  writeFile("drive_c/TEXT/Letter.txt", "");
  ASSERT_EQ(drives_->changeDirectory("D:\\UTIL"), host::DosError::None);
  ASSERT_EQ(drives_->changeDrive('D'), host::DosError::None);
  run("EDIT  c:\\text\\LETTER.TXT  /x Q:\\NOT\\MAPPED  C:\\TEXT\\NEW.TXT letter.txt ");
  ASSERT_EQ(environment_.started.size(), 1u);
  const ProgramStart& start = environment_.started[0];
  EXPECT_EQ(start.program, host("drive_d/Util/EDIT.EXE"));
  EXPECT_EQ(start.workingDirectory, host("drive_d/Util"));
  EXPECT_EQ(start.commandTail,
            "  c:\\text\\LETTER.TXT  /x Q:\\NOT\\MAPPED  C:\\TEXT\\NEW.TXT letter.txt ");
  EXPECT_EQ(start.arguments, (std::vector<std::string>{
                                 host("drive_c/TEXT/Letter.txt").string(), "/x", "Q:\\NOT\\MAPPED",
                                 host("drive_c/TEXT/NEW.TXT").string(), "letter.txt"}));
}

// A program on a drive whose folder is the host's root starts where the interpreter was started;
// one on any other drive in the current directory, as DOS starts it.
TEST_F(ShellTest, HostProgramsStartWhereTheInterpreterWasStarted) {
  fs::create_directory_symlink("/", prefix_ / "dosdevices" / "z:");
  writeFile("drive_d/Util/EDIT.EXE", "");
  fs::create_directories(root_ / "user" / "notes");
  std::ofstream(root_ / "tool").close();
  const std::string tool = drives_->toDos(root_ / "tool");  // Z:\...\TOOL, outside C: and D:
  ASSERT_EQ(tool.substr(0, 3), "Z:\\");
  const std::string toolFolder = tool.substr(0, tool.rfind('\\'));
  fs::create_directory_symlink("/", prefix_ / "dosdevices" / "r:");
  environment_.startedIn = root_ / "user" / "notes";
  struct Case {
    std::string name;
    std::string batch;
    fs::path workingDirectory;
  };
  const std::vector<Case> cases = {
      {"by its path on Z:", "@" + tool + "\r\n", root_ / "user" / "notes"},
      // The launch lines: the drive and folder change, as the batch says, and the program still
      // starts where the user stood.
      {"after Z: and CD", "@Z:\r\n@CD " + toolFolder.substr(2) + "\r\n@TOOL\r\n@CD\r\n",
       root_ / "user" / "notes"},
      {"on another drive of the root", "@R" + tool.substr(1) + "\r\n", root_ / "user" / "notes"},
      {"on D:", "@D:\r\n@CD\\UTIL\r\n@EDIT\r\n", host("drive_d/Util")},
      {"on D: from Z:", "@Z:\r\n@CD " + toolFolder.substr(2) + "\r\n@D:\\UTIL\\EDIT\r\n", root_},
  };
  writeFile("drive_c/T.BAT", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(drives_->changeDrive('C'), host::DosError::None);
    writeFile("drive_c/T.BAT", c.batch);
    environment_.started.clear();
    const Lines output = run("C:\\T.BAT");
    ASSERT_EQ(environment_.started.size(), 1u);
    EXPECT_EQ(environment_.started[0].workingDirectory, c.workingDirectory);
    if (c.name == "after Z: and CD") {
      EXPECT_EQ(output, Lines{host::upperCased(toolFolder)});
    }
  }
  // Where the start is not known, the current directory serves.
  environment_.startedIn.clear();
  environment_.started.clear();
  ASSERT_EQ(drives_->changeDrive('C'), host::DosError::None);
  run(tool);
  ASSERT_EQ(environment_.started.size(), 1u);
  EXPECT_EQ(environment_.started[0].workingDirectory, host("drive_c"));
}

// A program is told it starts where the interpreter stands only when it does, so that its start
// can skip the change of directory.
TEST_F(ShellTest, AProgramIsToldItStartsWhereTheInterpreterStandsOnlyWhenItDoes) {
  writeFile("drive_c/Text/PROG.EXE", "");
  writeFile("drive_c/PROG.EXE", "");
  writeFile("drive_d/Util/EDIT.EXE", "");
  struct Case {
    std::string batch;
    bool there;
  };
  const std::vector<Case> cases = {
      {"@CD\\TEXT\r\n@PROG\r\n", true},
      {"@C:\r\n@CD C:\\TEXT\r\n@PROG\r\n", true},
      {"@PROG\r\n", false},                               // no CD: where it stands is not known
      {"@CD\\TEXT\r\n@D:\r\n@CD\\UTIL\r\n@EDIT\r\n", true},
      {"@CD\\TEXT\r\n@D:\r\n@D:\\UTIL\\EDIT\r\n", false},  // the drive changed after the CD
      {"@CD D:\\UTIL\r\n@PROG\r\n", false},             // a CD of another drive
      {"@CD\\TEXT\r\n@GOTO a\r\n:a\r\n@PROG\r\n", false},  // a jump reads the drives anew
      {"@CD\\TEXT\r\n@PROG\r\n@PROG\r\n", true},
  };
  std::vector<fs::path> stoodIn;
  environment_.effects["PROG.EXE"] = [&](const ProgramStart&) {
    stoodIn.push_back(fs::current_path());
  };
  environment_.effects["EDIT.EXE"] = environment_.effects["PROG.EXE"];
  writeFile("drive_c/T.BAT", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.batch);
    ASSERT_EQ(drives_->changeDrive('C'), host::DosError::None);
    ASSERT_EQ(drives_->changeDirectory("C:\\"), host::DosError::None);
    writeFile("drive_c/T.BAT", c.batch);
    environment_.started.clear();
    stoodIn.clear();
    run("C:\\T.BAT");
    ASSERT_FALSE(environment_.started.empty());
    ASSERT_EQ(stoodIn.size(), environment_.started.size());
    const ProgramStart& first = environment_.started.front();
    EXPECT_EQ(first.inWorkingDirectory, c.there);
    for (std::size_t i = 0; i < stoodIn.size(); ++i) {
      if (environment_.started[i].inWorkingDirectory) {
        EXPECT_EQ(stoodIn[i], environment_.started[i].workingDirectory);
      }
    }
    // A program may change the drives: the next one is not told without a CD of its own.
    if (environment_.started.size() > 1) {
      EXPECT_FALSE(environment_.started[1].inWorkingDirectory);
    }
  }
}

TEST_F(ShellTest, ALonePercentIsDroppedInBatchLinesOnly) {
  struct Case {
    std::string line;  // in a batch, and as a /C line
    std::string inBatch;
    std::string inSlashC;
  };
  const std::vector<Case> cases = {
      {"ECHO 100%.TXT", "100.TXT", "100%.TXT"},        // before a dot
      {"ECHO 100%", "100", "100%"},                    // at the end of the line
      {"ECHO %PATH", "PATH", "%PATH"},                 // before a letter
      {"ECHO a % b", "a  b", "a % b"},                 // before a blank
      {"ECHO 100%% sure", "100% sure", "100%% sure"},  // doubled
      {"ECHO %1", "MY%20NOTES.TXT", "%1"},             // what %1 puts in stays
      {"ECHO [%2]", "[]", "[%2]"},
  };
  for (const Case& c : cases) {
    writeFile("drive_c/P.BAT", "@" + c.line + "\r\n");
    EXPECT_EQ(run("P.BAT MY%20NOTES.TXT"), Lines{c.inBatch}) << "line: " << c.line;
    EXPECT_EQ(run(c.line), Lines{c.inSlashC}) << "line: " << c.line;
  }
}

TEST_F(ShellTest, TheExitStatusTellsAFailureAfterTheLastProgram) {
  writeFile("drive_c/PROG3", "");
  writeFile("drive_c/PROG0", "");
  fs::create_directories(host("drive_c/Folder"));
  environment_.exitCodes["PROG3"] = 3;
  struct Case {
    std::string batch;  // empty: the line alone
    std::string line;
    int status;
  };
  const std::string tooLong = "@ECHO " + std::string(130, 'x');
  const std::vector<Case> cases = {
      {"", "ECHO nothing started", 0},
      {"", "PROG3", 3},
      {"", "NOSUCH", 1},
      {"", "ECHO " + std::string(130, 'x'), 1},
      {"@PROG3\r\n@ECHO fine\r\n@CD \\Folder\r\n@CD ..\r\n@REM\r\n", "B", 3},
      {"@PROG3\r\n@PROG0\r\n", "B", 0},
      {"@NOSUCH\r\n@PROG3\r\n", "B", 3},
      {"@PROG3\r\n@NOSUCH\r\n@ECHO goes on\r\n", "B", 1},
      {"@PROG3\r\n" + tooLong + "\r\n", "B", 1},
      {"@PROG3\r\n@Q:\r\n", "B", 1},
      {"@PROG3\r\n@CD \\MISSING\r\n", "B", 1},
      {"@PROG3\r\n@GOTO nowhere\r\n", "B", 1},
      {"@PROG3\r\n@COPY C:\\NONE.TXT C:\\TWO.TXT\r\n", "B", 1},
      {"@PROG3\r\n@IF EXIST\r\n", "B", 1},
  };
  for (const Case& c : cases) {
    if (!c.batch.empty()) writeFile("drive_c/B.BAT", c.batch);
    const Lines output = run(c.line);
    EXPECT_EQ(lastStatus_, c.status) << "batch: " << c.batch << " line: " << c.line
                                     << " output: " << ::testing::PrintToString(output);
  }
}

TEST_F(ShellTest, CallNestingIsBounded) {
  writeFile("drive_c/R.BAT", "@ECHO in\r\n@CALL C:\\R.BAT\r\n@ECHO out\r\n");
  Lines expected(kMaxBatchNesting, "in");
  expected.push_back("Batch files nested too deeply");
  expected.insert(expected.end(), kMaxBatchNesting, "out");
  EXPECT_EQ(run("R"), expected);
  EXPECT_EQ(lastStatus_, 1);
  // A batch named without CALL replaces the running one and nests nothing.
  writeFile("drive_c/N.BAT",
            "@IF %1.==xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx. GOTO done\r\n"
            "@N x%1\r\n:done\r\n@ECHO done %1\r\n");
  EXPECT_EQ(run("N"), Lines{"done " + std::string(42, 'x')});
}

TEST_F(ShellTest, ABatchLineTooLongIsRefusedAndTheBatchGoesOn) {
  struct Case {
    std::string name;
    std::string line;
    Lines output;
  };
  const std::string huge(1 << 20, 'x');
  const std::vector<Case> cases = {
      {"1 MB of ECHO",
       "@ECHO " + huge,
       {"Command line too long (more than 124 characters)", "after"}},
      // Shown after the prompt it would not be: it is refused before.
      {"1 MB, echo on",
       "ECHO " + huge,
       {"Command line too long (more than 124 characters)", "after"}},
      {"1 MB label", ":" + huge, {"after"}},
      {"1 MB of REM",
       "@REM " + huge,
       {"Command line too long (more than 124 characters)", "after"}},
  };
  for (const Case& c : cases) {
    writeFile("drive_c/LONG.BAT", c.line + "\r\n@ECHO after\r\n");
    EXPECT_EQ(run("LONG"), c.output) << c.name;
  }
}

TEST_F(ShellTest, ACopyOntoAFullDiskRemovesItsUnfinishedTarget) {
  const std::string bytes(5000, 'b');
  writeFile("drive_c/BIG.TXT", bytes);
  writeFile("drive_c/OLD.TXT", "old");
  struct Case {
    std::string line;
  };
  for (const std::string line : {"COPY C:\\BIG.TXT C:\\NEW.TXT", "COPY C:\\BIG.TXT C:\\OLD.TXT"}) {
    // A file may grow to 1000 bytes only; past that a write fails with EFBIG.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Lines output = run(line);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(output, (Lines{"Disk full", "        0 file(s) copied"})) << line;
    EXPECT_EQ(lastStatus_, 1);
  }
  // As in DOS, a cut target is no target: the new one is gone, the overwritten one too.
  EXPECT_FALSE(fs::exists(host("drive_c/NEW.TXT")));
  EXPECT_FALSE(fs::exists(host("drive_c/OLD.TXT")));
  EXPECT_EQ(readFile("drive_c/BIG.TXT"), bytes);
  EXPECT_EQ(run("COPY C:\\BIG.TXT C:\\NEW.TXT"), Lines{"        1 file(s) copied"});
  EXPECT_EQ(readFile("drive_c/NEW.TXT"), bytes);
}

}  // namespace
}  // namespace tv::shell::testing

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/home.h"
#include "host/text.h"
#include "os/posix.h"
#include "shell/posix_environment.h"
#include "shell/shell.h"
#include "shell/wildcards.h"
#include "shell_fixture.h"

namespace tv::shell::testing {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// One batch as a DOS user writes it, and what MS-DOS 6 shows and leaves for it.
struct Case {
  std::string name;
  std::map<std::string, std::string> files;  // below C:\, before the run
  std::vector<std::string> folders;          // below C:\, before the run
  std::vector<std::string> lines;            // T.BAT, after an @ECHO OFF
  Lines output;
  // Below C:\ after the run: the contents, or nothing for a file that must be gone.
  std::map<std::string, std::optional<std::string>> after;
  std::string arguments;
  int keys = 0;  // keys waited for
};

class BatchLanguageTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    writeFile("drive_c/PROG3.EXE", "");
    environment_.exitCodes["PROG3.EXE"] = 3;
    // A filter: what it reads, in capitals.
    writeFile("drive_c/UPPER.EXE", "");
    environment_.effects["UPPER.EXE"] = [this](const ProgramStart& start) {
      std::string text;
      char block[256];
      for (ssize_t got;
           start.inputFd >= 0 && (got = ::read(start.inputFd, block, sizeof block)) > 0;) {
        text.append(block, static_cast<std::size_t>(got));
      }
      text = host::upperCased(text);
      if (start.outputFd >= 0) {
        os::writeAll(start.outputFd, text);
      } else {
        environment_.output += text;
      }
    };
  }

  void check(const Case& c) {
    SCOPED_TRACE(c.name);
    for (const std::string& folder : c.folders) fs::create_directories(host("drive_c/" + folder));
    for (const auto& [name, bytes] : c.files) writeFile("drive_c/" + name, bytes);
    std::string batch = "@ECHO OFF\r\n";
    for (const std::string& line : c.lines) batch += line + "\r\n";
    writeFile("drive_c/T.BAT", batch);
    environment_.keysWaitedFor = 0;
    EXPECT_EQ(run("T.BAT" + c.arguments), c.output);
    for (const auto& [name, bytes] : c.after) {
      if (bytes) {
        EXPECT_TRUE(fs::exists(host("drive_c/" + name))) << name;
        EXPECT_EQ(readFile("drive_c/" + name), *bytes) << name;
      } else {
        EXPECT_FALSE(fs::exists(host("drive_c/" + name))) << name;
      }
    }
    EXPECT_EQ(environment_.keysWaitedFor, c.keys);
  }
};

TEST_F(BatchLanguageTest, IfExistAsDos) {
  check({"IF EXIST",
         {{"DATA/A.TXT", "a"}},
         {},
         {"IF EXIST C:\\DATA\\NUL ECHO folder", "IF EXIST DATA\\NUL ECHO relative folder",
          "IF EXIST NUL ECHO here", "IF EXIST C:\\NONE\\NUL ECHO never 1",
          "IF EXIST C:\\DATA\\A.TXT\\NUL ECHO never 2", "IF EXIST C:\\DATA\\A.TXT\\ ECHO never 3",
          "IF EXIST C:\\DATA\\ ECHO never 4", "IF EXIST D:\\ ECHO never 5",
          "IF EXIST C:\\DATA\\A.TXT ECHO file", "IF EXIST C:\\DATA\\*.TXT ECHO wildcard",
          "IF NOT EXIST C:\\DATA\\*.DOC ECHO no doc", "IF NOT EXIST C:\\DATA\\NUL ECHO never 6"},
         {"folder", "relative folder", "here", "file", "wildcard", "no doc"},
         {},
         "",
         0});
}

TEST_F(BatchLanguageTest, SetAndVariables) {
  check({"SET",
         {},
         {},
         {"SET GREETING=hello", "ECHO %GREETING% %greeting% [%NONE%]", "SET greeting=bye",
          "ECHO %Greeting%", "SET GREETING=", "ECHO [%GREETING%]", "SET A=1 2", "SET",
          "SET NOEQUALS", "ECHO 50% off"},
         {"hello hello []", "bye", "[]", "A=1 2", "Syntax error", "50 off"},
         {},
         "",
         0});
}

TEST_F(BatchLanguageTest, IfErrorLevel) {
  check({"ERRORLEVEL",
         {},
         {},
         {"PROG3", "IF ERRORLEVEL 3 ECHO 3 or more", "IF ERRORLEVEL 4 ECHO 4 or more",
          "IF NOT ERRORLEVEL 4 ECHO under 4", "ECHO built-in", "IF ERRORLEVEL 3 ECHO still 3",
          "IF ERRORLEVEL X ECHO never"},
         {"3 or more", "under 4", "built-in", "still 3", "Syntax error"},
         {},
         "",
         0});
}

TEST_F(BatchLanguageTest, Shift) {
  check({"SHIFT",
         {},
         {},
         {"ECHO %0 %1 %2", "SHIFT", "ECHO %0 %1 %2", "SHIFT", "SHIFT", "ECHO [%0] [%1]"},
         {"T.BAT a b", "a b c", "[c] []"},
         {},
         " a b c",
         0});
}

TEST_F(BatchLanguageTest, Redirection) {
  check({"redirection",
         {{"IN.TXT", "from a file\r\n"}},
         {},
         {"ECHO first> C:\\OUT.TXT", "ECHO second>>OUT.TXT", "TYPE OUT.TXT", "ECHO hidden > NUL",
          "TYPE NONE.TXT > X.TXT", "ECHO x > C:\\NODIR\\Y.TXT", "UPPER < NONE.TXT",
          "UPPER < IN.TXT", "UPPER <IN.TXT >UP.TXT", "ECHO a >", "ECHO %1 %2", "ECHO %1 > ARG.TXT"},
         {"first", "second", "File creation error", "File not found", "FROM A FILE", "Syntax error",
          "a>b c|d"},
         {{"OUT.TXT", "first\r\nsecond\r\n"},
          // A message goes where the line's output goes, as COMMAND.COM writes it.
          {"X.TXT", "File not found\r\n"},
          {"UP.TXT", "FROM A FILE\r\n"},
          // What an argument brings in is text: no file "b", no command "d".
          {"ARG.TXT", "a>b \r\n"},
          {"b", std::nullopt}},
         " a>b c|d",
         0});
}

TEST_F(BatchLanguageTest, Pipe) {
  check({"pipe",
         {{"A.TXT", "one\r\ntwo\r\n"}},
         {},
         {"TYPE A.TXT | UPPER", "ECHO piped | UPPER > OUT.TXT", "ECHO x | NOSUCH", "ECHO x |",
          "DEL NONE.TXT > NUL"},
         {"ONE", "TWO", "Bad command or file name", "Syntax error"},
         {{"OUT.TXT", "PIPED \r\n"}},
         "",
         0});
}

TEST_F(BatchLanguageTest, Type) {
  check({"TYPE",
         {{"A.TXT",
           "one\r\ntwo\r\n\x1a"
           "after the end"}},
         {"DIR"},
         {"TYPE A.TXT", "type a.txt", "TYPE", "TYPE NONE.TXT", "TYPE A.TXT B.TXT", "TYPE DIR"},
         {"one", "two", "one", "two", "Required parameter missing", "File not found",
          "Too many parameters", "Access denied"},
         {},
         "",
         0});
}

TEST_F(BatchLanguageTest, DelAndErase) {
  check({"DEL",
         {{"A.TMP", ""},
          {"b.tmp", ""},
          {"C.TXT", "c"},
          {"KEEP/D.TMP", ""},
          {"SUB/E.TXT", ""},
          {"SUB/F", ""},
          {"SUB/.hidden", "h"},
          {"NO.TXT", "N\r\n"},
          {"YES.TXT", "y\r\n"}},
         {},
         {"DEL *.TMP", "DEL NONE.TXT", "DEL", "ERASE KEEP\\D.TMP", "DEL SUB\\*.* < NO.TXT",
          "DEL SUB < YES.TXT", "DEL C:\\NODIR\\*.TXT"},
         {"File not found", "Required parameter missing", "All files in directory will be deleted!",
          "Are you sure (Y/N)?N", "All files in directory will be deleted!", "Are you sure (Y/N)?y",
          "Path not found"},
         {{"A.TMP", std::nullopt},
          {"b.tmp", std::nullopt},
          {"C.TXT", "c"},
          {"KEEP/D.TMP", std::nullopt},
          {"SUB/E.TXT", std::nullopt},
          {"SUB/F", std::nullopt}},
         "",
         0});
}

TEST_F(BatchLanguageTest, RenAndRename) {
  check({"REN",
         {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.DOC", "c"}},
         {},
         {"REN A.TXT A.BAK", "RENAME *.TXT *.OLD", "REN C.DOC A.BAK", "REN NONE.TXT X.TXT",
          "REN C.DOC \\X.DOC", "REN C.DOC"},
         {"Duplicate file name or file not found", "Duplicate file name or file not found",
          "Invalid parameter", "Required parameter missing"},
         {{"A.BAK", "a"},
          {"B.OLD", "b"},
          {"C.DOC", "c"},
          {"A.TXT", std::nullopt},
          {"B.TXT", std::nullopt}},
         "",
         0});
}

TEST_F(BatchLanguageTest, MdAndRd) {
  check({"MD RD",
         {{"FULL/F.TXT", "f"}},
         {"SUB"},
         {"MD NEW", "MKDIR NEW", "MD C:\\NOPE\\SUB", "MD", "RD FULL", "RD NEW", "RMDIR NEW",
          "MD NEW2", "CD SUB", "RD C:\\SUB", "CD \\"},
         {"Unable to create directory", "Unable to create directory", "Required parameter missing",
          "Invalid path, not directory,", "or directory not empty", "Invalid path, not directory,",
          "or directory not empty", "Attempt to remove current directory - C:\\SUB"},
         {{"NEW", std::nullopt}, {"FULL/F.TXT", "f"}},
         "",
         0});
  EXPECT_TRUE(fs::is_directory(host("drive_c/NEW2")));
  EXPECT_TRUE(fs::is_directory(host("drive_c/SUB")));
}

TEST_F(BatchLanguageTest, CopyWithWildcards) {
  check(
      {"COPY",
       {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.DOC", "c"}},
       {"BACKUP"},
       {"COPY *.TXT BACKUP", "COPY *.TXT C:\\BACKUP\\*.BAK", "COPY *.XYZ BACKUP", "COPY C:\\*.DOC"},
       {"A.TXT", "B.TXT", "        2 file(s) copied", "A.TXT", "B.TXT", "        2 file(s) copied",
        "File not found", "        0 file(s) copied", "File cannot be copied onto itself",
        "        0 file(s) copied"},
       {{"BACKUP/A.TXT", "a"},
        {"BACKUP/B.TXT", "b"},
        {"BACKUP/A.BAK", "a"},
        {"BACKUP/B.BAK", "b"},
        {"BACKUP/C.DOC", std::nullopt}},
       "",
       0});
}

TEST_F(BatchLanguageTest, For) {
  check({"FOR",
         {{"A.TXT", ""}, {"B.TXT", ""}, {"C.DOC", ""}, {"SHOW.BAT", "@ECHO shown %1\r\n"}},
         {},
         {"FOR %%V IN (one two,three) DO ECHO [%%V]", "FOR %%F IN (*.TXT) DO ECHO %%F",
          "FOR %%F IN (C:\\*.DOC) DO ECHO %%F", "FOR %%F IN (A B) DO FOR %%G IN (x) DO ECHO never",
          "FOR %%F IN (A B) ECHO never", "FOR %%F IN (A.TXT B.TXT) DO CALL SHOW.BAT %%F",
          "ECHO after"},
         {"[one]", "[two]", "[three]", "A.TXT", "B.TXT", "C:\\C.DOC", "FOR cannot be nested",
          "FOR cannot be nested", "Syntax error", "shown A.TXT", "shown B.TXT", "after"},
         {},
         "",
         0});
}

TEST_F(BatchLanguageTest, PauseClsExit) {
  check(
      {"PAUSE CLS EXIT",
       {{"KEY.TXT", "k"}},
       {},
       {"PAUSE", "PAUSE > NUL", "PAUSE < KEY.TXT", "ECHO a", "CLS", "ECHO b", "EXIT", "ECHO never"},
       {"Press any key to continue . . .", "", "Press any key to continue . . .", "", "a",
        "<CLS>b"},
       {},
       "",
       2});
}

TEST_F(BatchLanguageTest, ACommandLineIsTakenAsItStands) {
  // The "/C" line hands a batch its arguments: none of them may redirect, or expand.
  EXPECT_EQ(run("ECHO one > C:\\OUT.TXT | X"), Lines{"one > C:\\OUT.TXT | X"});
  EXPECT_FALSE(fs::exists(host("drive_c/OUT.TXT")));
  environment_.setVariable("X", "value");
  EXPECT_EQ(run("ECHO %X%"), Lines{"%X%"});
  // Its loop variable is %V, as on DOS's command line.
  EXPECT_EQ(run("FOR %V IN (a b) DO ECHO %V"), (Lines{"a", "b"}));
}

TEST(Wildcards, MatchedAsDosMatchesThem) {
  struct Match {
    std::string pattern;
    std::string word;
    bool matches;
  };
  const std::vector<Match> cases = {
      {"*.*", "A.TXT", true},
      {"*.*", "README", true},
      {"*.TXT", "letter.txt", true},
      {"*", "README", true},
      {"*", "A.TXT", false},
      {"*.", "README", true},
      {"A?.TXT", "A.TXT", true},
      {"A?.TXT", "AB.TXT", true},
      {"A?.TXT", "ABC.TXT", false},
      {"*.T?T", "A.TXT", true},
      {"LET*.TXT", "LETTER.TXT", true},
      {"LET*X.TXT", "LETTER.TXT", true},
      {"*.TXT", "archive.tar.txt", true},
      {"*.GZ", "archive.tar.gz", true},
      {"A*.TXT", "B.TXT", false},
      {"A.TXT", "A.TXT", true},
  };
  for (const Match& c : cases) {
    EXPECT_EQ(matchesWildcards(c.pattern, c.word), c.matches) << c.pattern << " " << c.word;
  }
  EXPECT_EQ(renamedByWildcards("*.BAK", "A.TXT"), "A.BAK");
  EXPECT_EQ(renamedByWildcards("?X*.*", "ABC.TXT"), "AXC.TXT");
  EXPECT_EQ(renamedByWildcards("*.", "A.TXT"), "A");
}

}  // namespace
}  // namespace tv::shell::testing

namespace tv::shell::testing {
namespace {

// The real world: a SET reaches every program started, and a host program reads and writes
// where the line redirects and pipes.
TEST_F(BatchLanguageTest, HostProgramsGetTheVariablesAndTheRedirections) {
  writeFile("drive_c/SHOW.SH", "#!/bin/sh\necho \"[$TVSHELL_TEST_NOTE]\"\ntr a-z A-Z\n");
  fs::permissions(host("drive_c/SHOW.SH"), fs::perms::owner_all);
  writeFile("drive_c/IN.TXT", "from the file\n");
  writeFile("drive_c/T.BAT",
            "@ECHO OFF\r\nSET tvshell_test_note=noted\r\nSHOW.SH < IN.TXT > OUT.TXT\r\n"
            "TYPE IN.TXT | SHOW.SH | SHOW.SH >> OUT.TXT\r\nSET TVSHELL_TEST_NOTE=\r\n"
            "ECHO gone | SHOW.SH > GONE.TXT\r\n");
  PosixEnvironment environment{std::string(host::kPrefixInterpreter)};
  Shell shell(*drives_, environment);
  shell.run("T.BAT");
  // A variable SET gets its name in capitals, as in DOS.
  EXPECT_EQ(readFile("drive_c/OUT.TXT"),
            "[noted]\nFROM THE FILE\n[noted]\n[NOTED]\nFROM THE FILE\n");
  EXPECT_EQ(readFile("drive_c/GONE.TXT"), "[]\nGONE \r\n");
  EXPECT_EQ(std::getenv("TVSHELL_TEST_NOTE"), nullptr);
}

}  // namespace
}  // namespace tv::shell::testing

#include "shell/command_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::shell {
namespace {

TEST(SubstituteArguments, PercentDigitsAndDoublePercent) {
  const std::vector<std::string> arguments = {"C:\\Tavelorn\\TV.Bat", "LETTER.TXT", "B",
                                              "MY%20NOTES.TXT", "%"};
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"TvChoose.EXE %1 %2", "TvChoose.EXE LETTER.TXT B"},
      {"%0", "C:\\Tavelorn\\TV.Bat"},
      {"@IF %5.==. GoTo End", "@IF .==. GoTo End"},  // absent arguments are empty
      {"%9%8%7%6%5", ""},
      {"100%%", "100%"},
      {"%%1", "%1"},  // %% is taken first
      {"%1%2", "LETTER.TXTB"},
      // A % that starts nothing is dropped: at the end, before a letter or a dot, before a blank.
      {"a % b", "a  b"},
      {"trailing %", "trailing "},
      {"%", ""},
      {"%PATH%", ""},  // no variables are given here
      {"100%.TXT", "100.TXT"},
      {"%%%", "%"},
      {"%%%%", "%%"},
      // What an argument puts in is not looked at again.
      {"@EDIT %3", "@EDIT MY%20NOTES.TXT"},
      {"%4%4 %4", "%% %"},
      {"%4%1", "%LETTER.TXT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(substituteArguments(c.line, arguments), c.expected) << "line: " << c.line;
  }
}

TEST(StripEchoPrefix, AtSignsAndBlanks) {
  struct Case {
    std::string line;
    bool silent;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"@C:", true, "C:"},
      {"  @ @CD\\", true, "CD\\"},
      {"TvChoose.EXE %1 %2", false, "TvChoose.EXE %1 %2"},
      {"\tREM x", false, "REM x"},
      {"@", true, ""},
  };
  for (const Case& c : cases) {
    const BatchLineText stripped = stripEchoPrefix(c.line);
    EXPECT_EQ(stripped.silent, c.silent) << "line: " << c.line;
    EXPECT_EQ(stripped.text, c.text) << "line: " << c.line;
  }
}

TEST(LabelName, OnlyColonLines) {
  EXPECT_EQ(labelName(":End"), "End");
  EXPECT_EQ(labelName("  :  Loop here"), "Loop");
  EXPECT_EQ(labelName(":"), "");
  EXPECT_EQ(labelName("GoTo End"), std::nullopt);
  EXPECT_EQ(labelName("@:End"), std::nullopt);
}

TEST(ParseCommand, WordsTailsAndBuiltins) {
  struct Case {
    std::string line;
    Builtin builtin;
    std::string word;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {"CD\\UTIL", Builtin::Cd, "CD", "\\UTIL"},
      {"cd..", Builtin::Cd, "cd", ".."},
      {"ChDir \\X", Builtin::Cd, "ChDir", " \\X"},
      {"CD", Builtin::Cd, "CD", ""},
      {"echo.", Builtin::Echo, "echo", "."},
      {"ECHO  two  blanks ", Builtin::Echo, "ECHO", "  two  blanks "},
      {"GoTo End", Builtin::Goto, "GoTo", " End"},
      {"If Not Exist X Copy A X", Builtin::If, "If", " Not Exist X Copy A X"},
      {"Call CONV.BAT LETTER.TXT LETTER", Builtin::Call, "Call", " CONV.BAT LETTER.TXT LETTER"},
      {"rem anything | > <", Builtin::Rem, "rem", " anything | > <"},
      {"COPY A B", Builtin::Copy, "COPY", " A B"},
      // Names that merely begin like a built-in are programs.
      {"CALLME.BAT x", Builtin::None, "CALLME.BAT", " x"},
      {"ECHOES", Builtin::None, "ECHOES", ""},
      {"TvChoose.EXE LETTER.TXT ", Builtin::None, "TvChoose.EXE", " LETTER.TXT "},
      {"C:\\UTIL\\EDIT.EXE  a  b", Builtin::None, "C:\\UTIL\\EDIT.EXE", "  a  b"},
      {"  D:", Builtin::None, "D:", ""},
      {"", Builtin::None, "", ""},
  };
  for (const Case& c : cases) {
    const Command command = parseCommand(c.line);
    EXPECT_EQ(command.builtin, c.builtin) << "line: " << c.line;
    EXPECT_EQ(command.word, c.word) << "line: " << c.line;
    EXPECT_EQ(command.tail, c.tail) << "line: " << c.line;
  }
}

TEST(DriveChange, OnlyALetterAndAColon) {
  struct Case {
    std::string line;
    std::optional<char> drive;
  };
  const std::vector<Case> cases = {
      {"C:", 'C'},
      {"d:", 'D'},
      {"D:  ", 'D'},
      {"D:\\X", std::nullopt},
      {"D: X", std::nullopt},
      {"1:", std::nullopt},
      {"DD:", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(driveChange(parseCommand(c.line)), c.drive) << "line: " << c.line;
  }
}

TEST(ParseEcho, StateSwitchesAndText) {
  using Kind = EchoRequest::Kind;
  struct Case {
    std::string tail;
    Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"", Kind::ShowState, ""},
      {"   ", Kind::ShowState, ""},
      {" OFF", Kind::Off, ""},
      {" on ", Kind::On, ""},
      {".", Kind::Text, ""},
      {".text", Kind::Text, "text"},
      {" Hello, world", Kind::Text, "Hello, world"},
      {"  indented", Kind::Text, " indented"},
      {" off and on", Kind::Text, "off and on"},
  };
  for (const Case& c : cases) {
    const EchoRequest request = parseEcho(c.tail);
    EXPECT_EQ(request.kind, c.kind) << "tail: [" << c.tail << "]";
    EXPECT_EQ(request.text, c.text) << "tail: [" << c.tail << "]";
  }
}

TEST(ParseCondition, ExistAndComparisons) {
  struct Case {
    std::string tail;
    bool valid;
    bool negate;
    bool exist;
    std::string left;
    std::string right;
    std::string command;
  };
  const std::vector<Case> cases = {
      {" Not Exist C:\\Tavelorn\\TXT.DAT Copy C:\\Tavelorn\\TD.DAT C:\\Tavelorn\\TXT.DAT", true,
       true, true, "C:\\Tavelorn\\TXT.DAT", "", "Copy C:\\Tavelorn\\TD.DAT C:\\Tavelorn\\TXT.DAT"},
      {" EXIST X ECHO yes", true, false, true, "X", "", "ECHO yes"},
      {" .==. GoTo End", true, false, false, ".", ".", "GoTo End"},
      {" LETTER.TXT.==. GoTo End", true, false, false, "LETTER.TXT.", ".", "GoTo End"},
      {" NOT a == b echo spaced", true, true, false, "a", "b", "echo spaced"},
      {" \"\"==\"\" echo quoted", true, false, false, "\"\"", "\"\"", "echo quoted"},
      // An empty side is a syntax error, as DOS has it; hence the "%1.==." idiom.
      {" ==. GoTo End", false, false, false, "", "", ""},
      {" x== GoTo", false, false, false, "", "", ""},
      {" EXIST X", false, false, false, "", "", ""},
      {" a==a", false, false, false, "", "", ""},
      {" a b==b c", false, false, false, "", "", ""},
      {" nothing here", false, false, false, "", "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<Condition> condition = parseCondition(c.tail);
    ASSERT_EQ(condition.has_value(), c.valid) << "tail: " << c.tail;
    if (!condition) continue;
    EXPECT_EQ(condition->negate, c.negate) << "tail: " << c.tail;
    EXPECT_EQ(condition->kind == Condition::Kind::Exist, c.exist) << "tail: " << c.tail;
    EXPECT_EQ(condition->left, c.left) << "tail: " << c.tail;
    EXPECT_EQ(condition->right, c.right) << "tail: " << c.tail;
    EXPECT_EQ(condition->command, c.command) << "tail: " << c.tail;
  }
}

TEST(GotoLabel, FirstWordWithOptionalColon) {
  EXPECT_EQ(gotoLabel(" End"), "End");
  EXPECT_EQ(gotoLabel(" :end now"), "end");
  EXPECT_EQ(gotoLabel(""), "");
}

// As the parent interpreter hands DOS paths over: C:\ is the folder /prefix/drive_c.
std::string hostWord(std::string_view word) {
  if (word.size() >= 3 && (word[0] == 'C' || word[0] == 'c') && word.substr(1, 2) == ":\\") {
    std::string host = "/prefix/drive_c/" + std::string(word.substr(3));
    for (char& c : host) c = c == '\\' ? '/' : c;
    return host;
  }
  return std::string(word);
}

TEST(SlashCLine, ArgumentsAndTheCommandTail) {
  struct Case {
    std::vector<std::string> arguments;
    const char* cmdTail;
    std::optional<std::string> line;
  };
  const std::vector<Case> cases = {
      {{"/C", "C:\\Tavelorn\\TV.Bat", "LETTER.TXT"}, nullptr, "C:\\Tavelorn\\TV.Bat LETTER.TXT"},
      {{"/c", "echo", "hi"}, nullptr, "echo hi"},
      {{"/C"}, nullptr, ""},
      {{"/C", "If Not Exist A Copy B A\r"}, nullptr, "If Not Exist A Copy B A"},
      {{}, nullptr, std::nullopt},
      {{"/K", "echo"}, nullptr, std::nullopt},
      {{"echo", "hi"}, nullptr, std::nullopt},
      // The tail keeps the blanks that arguments lose; the CR that ends a DOS tail goes.
      {{"/C", "echo", "a", "b"}, "/C echo  a   b\r", "echo  a   b"},
      {{"/C", "echo", "a"}, " /c echo a ", "echo a "},
      // A tail that names another line was meant for some other program.
      {{"/C", "echo", "a"}, "/C echo b", "echo a"},
      {{"/C", "echo", "a"}, " LETTER.TXT ", "echo a"},
      // DOS paths that the parent turned into host paths: the tail says what the line was.
      {{"/C", "/prefix/drive_c/X.BAT", "one"}, " /C C:\\X.BAT one", "C:\\X.BAT one"},
      {{"/C", "/prefix/drive_c/X.BAT", "/prefix/drive_c/TEXT/A.TXT"},
       " /C  C:\\X.BAT  C:\\TEXT\\A.TXT",
       "C:\\X.BAT  C:\\TEXT\\A.TXT"},
      {{"/C", "\\X.BAT", "one"}, " /C \\X.BAT one", "\\X.BAT one"},
      // A host path that is not the one the tail's DOS path leads to.
      {{"/C", "/elsewhere/X.BAT", "one"}, " /C C:\\X.BAT one", "/elsewhere/X.BAT one"},
      {{"/C", "/prefix/drive_c/X.BAT"}, " /C C:\\X.BAT one", "/prefix/drive_c/X.BAT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slashCLine(c.arguments, c.cmdTail, hostWord), c.line)
        << "arguments: " << ::testing::PrintToString(c.arguments)
        << " tail: " << (c.cmdTail != nullptr ? c.cmdTail : "(unset)");
  }
}

}  // namespace
}  // namespace tv::shell

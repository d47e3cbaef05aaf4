#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/home.h"
#include "host/text.h"

// How the interpreter reads a command line's text: its command and words, the batch's arguments
// put in, and its redirections and pipes.
namespace tv::shell {

using host::kMaxCommandLine;
using host::sameIgnoringCase;

bool isBlank(char c);
std::string_view trimLeft(std::string_view text);
std::string_view trim(std::string_view text);
// The words of a text split at blanks and tabs; runs of them count as one.
std::vector<std::string> splitWords(std::string_view text);

// The value of an environment variable by its name (compared as DOS compares names); nothing
// when there is none.
using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;

// %0 to %9 become the batch's arguments (empty when absent), %% a single %, %NAME% the value of
// the variable (empty when there is none, or no lookup is given); any other % is dropped, as DOS
// drops it ("100%.TXT" reads "100.TXT"). What is put in is not looked at again, so an argument
// holding "%20" stays as it is.
std::string substituteArguments(std::string_view line, const std::vector<std::string>& arguments,
                                const VariableLookup& variables = {});

// A batch line with its leading blanks and "@" signs taken off; `silent` when there was an "@".
struct BatchLineText {
  bool silent = false;
  std::string_view text;
};
BatchLineText stripEchoPrefix(std::string_view line);

// The name of the label that a ":label" line sets (maybe empty); nothing for any other line.
std::optional<std::string> labelName(std::string_view line);
// The same, as a view into `line`.
std::optional<std::string_view> labelView(std::string_view line);

enum class Builtin {
  None,
  Rem,
  Echo,
  Goto,
  If,
  Cd,
  Call,
  Copy,
  Set,
  Shift,
  For,
  Pause,
  Cls,
  Exit,
  Type,
  Del,
  Ren,
  Md,
  Rd,
};

// A command line cut into its command word and the command tail, the text after the word exactly
// as it stands (blanks kept). A built-in command word may run straight into its tail, as in
// "CD\UTIL", "CD.." and "ECHO.".
struct Command {
  Builtin builtin = Builtin::None;
  std::string word;
  std::string tail;
};
Command parseCommand(std::string_view line);

// "X:" alone: the drive letter to make current.
std::optional<char> driveChange(const Command& command);

// What an ECHO tail asks for.
struct EchoRequest {
  enum class Kind { ShowState, On, Off, Text } kind = Kind::ShowState;
  std::string text;
};
EchoRequest parseEcho(std::string_view tail);

// IF [NOT] EXIST path command, IF [NOT] ERRORLEVEL n command, IF [NOT] text1==text2 command.
// Nothing when the tail has none of these forms (DOS says "Syntax error").
struct Condition {
  enum class Kind { Compare, Exist, ErrorLevel } kind = Kind::Compare;
  bool negate = false;
  std::string left;  // the path for EXIST
  std::string right;
  int level = 0;  // for ERRORLEVEL: holds when the last program's exit code is this or more
  std::string command;
};
std::optional<Condition> parseCondition(std::string_view tail);

// FOR %V IN (set) DO command: the variable's letter, the words of the set (split at blanks,
// commas, semicolons and equals signs, as DOS splits them) and the command. Nothing when the
// tail is not of that form.
struct ForLoop {
  char variable = 0;
  std::vector<std::string> set;
  std::string command;
};
std::optional<ForLoop> parseFor(std::string_view tail);

// The command with every %V of the loop's variable replaced by `value`.
std::string substituteLoopVariable(std::string_view command, char variable, std::string_view value);

// The label that a GOTO tail names: its first word, a leading ':' allowed.
std::string gotoLabel(std::string_view tail);

// The line that "/C" hands over, from the program's arguments (after its own name): the
// arguments after "/C" joined by single blanks. `cmdTail` is TAVELORN_CMDTAIL when set: when
// it holds the same "/C" line, it is taken as it stands, spacing and DOS paths kept. It is the
// same line when its words are the arguments, or turn into them as the parent interpreter turns
// a word into a host program's argument (`hostWord`: a DOS path into its host path). Nothing
// without "/C".
std::optional<std::string> slashCLine(const std::vector<std::string>& arguments,
                                      const char* cmdTail,
                                      const std::function<std::string(std::string_view)>& hostWord);

// One command of a line, with the files its input comes from and its output goes to as the
// line names them (empty when it names none).
struct Stage {
  std::string command;
  std::string input;
  std::string output;
  bool append = false;  // ">>": the output is added to the end of the file
};

// Whether the line holds a "<", ">" or "|".
bool hasRedirection(std::string_view line);

// The commands of a line split at each "|", their redirections taken out of them (the last of a
// kind counts, as in DOS). Nothing when a redirection names no file or a side of a pipe holds
// no command.
std::optional<std::vector<Stage>> splitStages(std::string_view line);

}  // namespace tv::shell

#include "shell/command_text.h"

#include <array>

namespace tv::shell {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters that may end a built-in command word without a blank: "CD\UTIL", "CD..", "ECHO.".
bool joinsTail(char c) { return c == '.' || c == '\\' || c == '/'; }

std::string_view firstWord(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !isBlank(text[end])) ++end;
  return text.substr(0, end);
}

struct BuiltinName {
  std::string_view name;
  Builtin builtin;
};

constexpr std::array<BuiltinName, 24> kBuiltins{{
    {"REM", Builtin::Rem},     {"ECHO", Builtin::Echo}, {"GOTO", Builtin::Goto},
    {"IF", Builtin::If},       {"CD", Builtin::Cd},     {"CHDIR", Builtin::Cd},
    {"CALL", Builtin::Call},   {"COPY", Builtin::Copy}, {"SET", Builtin::Set},
    {"SHIFT", Builtin::Shift}, {"FOR", Builtin::For},   {"PAUSE", Builtin::Pause},
    {"CLS", Builtin::Cls},     {"EXIT", Builtin::Exit}, {"TYPE", Builtin::Type},
    {"DEL", Builtin::Del},     {"ERASE", Builtin::Del}, {"REN", Builtin::Ren},
    {"RENAME", Builtin::Ren},  {"MD", Builtin::Md},     {"MKDIR", Builtin::Md},
    {"RD", Builtin::Rd},       {"RMDIR", Builtin::Rd},  {"", Builtin::None},
}};

}  // namespace

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimLeft(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim(std::string_view text) {
  text = trimLeft(text);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  for (text = trimLeft(text); !text.empty(); text = trimLeft(text)) {
    const std::string_view word = firstWord(text);
    words.emplace_back(word);
    text.remove_prefix(word.size());
  }
  return words;
}

std::string substituteArguments(std::string_view line, const std::vector<std::string>& arguments,
                                const VariableLookup& variables) {
  std::string result;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      result += line[i];
      continue;
    }
    if (i + 1 == line.size()) break;
    const char next = line[i + 1];
    if (next == '%') {
      result += '%';
      ++i;
    } else if (next >= '0' && next <= '9') {
      const auto index = static_cast<std::size_t>(next - '0');
      if (index < arguments.size()) result += arguments[index];
      ++i;
    } else if (const std::size_t close = line.find('%', i + 1); close != std::string_view::npos) {
      // A name runs to the next %, as DOS reads it.
      if (variables) {
        if (std::optional<std::string> value = variables(line.substr(i + 1, close - i - 1))) {
          result += *value;
        }
      }
      i = close;
    }
  }
  return result;
}

BatchLineText stripEchoPrefix(std::string_view line) {
  BatchLineText result;
  line = trimLeft(line);
  while (!line.empty() && line.front() == '@') {
    result.silent = true;
    line = trimLeft(line.substr(1));
  }
  result.text = line;
  return result;
}

std::optional<std::string_view> labelView(std::string_view line) {
  line = trimLeft(line);
  if (line.empty() || line.front() != ':') return std::nullopt;
  return firstWord(trimLeft(line.substr(1)));
}

std::optional<std::string> labelName(std::string_view line) {
  const std::optional<std::string_view> name = labelView(line);
  if (!name) return std::nullopt;
  return std::string(*name);
}

Command parseCommand(std::string_view line) {
  line = trimLeft(line);
  const std::string_view word = firstWord(line);
  for (const BuiltinName& entry : kBuiltins) {
    if (entry.builtin == Builtin::None) break;
    const std::size_t length = entry.name.size();
    if (word.size() < length || !sameIgnoringCase(word.substr(0, length), entry.name)) continue;
    if (word.size() == length || joinsTail(word[length])) {
      return {entry.builtin, std::string(line.substr(0, length)), std::string(line.substr(length))};
    }
  }
  return {Builtin::None, std::string(word), std::string(line.substr(word.size()))};
}

std::optional<char> driveChange(const Command& command) {
  if (command.builtin != Builtin::None || command.word.size() != 2 || command.word[1] != ':' ||
      !isLetter(command.word[0]) || !trim(command.tail).empty()) {
    return std::nullopt;
  }
  return host::upperAscii(command.word[0]);
}

EchoRequest parseEcho(std::string_view tail) {
  if (tail.empty()) return {};
  if (!isBlank(tail.front())) return {EchoRequest::Kind::Text, std::string(tail.substr(1))};
  const std::string_view text = tail.substr(1);
  const std::string_view word = trim(text);
  if (word.empty()) return {};
  if (sameIgnoringCase(word, "ON")) return {EchoRequest::Kind::On, {}};
  if (sameIgnoringCase(word, "OFF")) return {EchoRequest::Kind::Off, {}};
  return {EchoRequest::Kind::Text, std::string(text)};
}

std::optional<Condition> parseCondition(std::string_view tail) {
  Condition condition;
  std::string_view rest = trimLeft(tail);
  std::string_view word = firstWord(rest);
  if (sameIgnoringCase(word, "NOT")) {
    condition.negate = true;
    rest = trimLeft(rest.substr(word.size()));
    word = firstWord(rest);
  }
  if (sameIgnoringCase(word, "ERRORLEVEL")) {
    rest = trimLeft(rest.substr(word.size()));
    const std::string_view number = firstWord(rest);
    condition.kind = Condition::Kind::ErrorLevel;
    condition.command = std::string(trim(rest.substr(number.size())));
    if (number.empty() || number.size() > 5 || condition.command.empty()) return std::nullopt;
    for (const char c : number) {
      if (c < '0' || c > '9') return std::nullopt;
      condition.level = condition.level * 10 + (c - '0');
    }
    return condition;
  }
  if (sameIgnoringCase(word, "EXIST")) {
    rest = trimLeft(rest.substr(word.size()));
    const std::string_view path = firstWord(rest);
    condition.kind = Condition::Kind::Exist;
    condition.left = std::string(path);
    condition.command = std::string(trim(rest.substr(path.size())));
    if (condition.left.empty() || condition.command.empty()) return std::nullopt;
    return condition;
  }
  const std::size_t equals = rest.find("==");
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view left = trim(rest.substr(0, equals));
  rest = trimLeft(rest.substr(equals + 2));
  const std::string_view right = firstWord(rest);
  condition.left = std::string(left);
  condition.right = std::string(right);
  condition.command = std::string(trim(rest.substr(right.size())));
  // As in DOS a side that came out empty is a syntax error, hence the "%1.==." idiom.
  if (left.empty() || right.empty() || condition.command.empty() ||
      firstWord(left).size() != left.size()) {
    return std::nullopt;
  }
  return condition;
}

namespace {

bool separatesSet(char c) { return isBlank(c) || c == ',' || c == ';' || c == '='; }

std::string_view skipSeparators(std::string_view text) {
  while (!text.empty() && separatesSet(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<ForLoop> parseFor(std::string_view tail) {
  std::string_view rest = trimLeft(tail);
  if (rest.size() < 2 || rest[0] != '%' || isBlank(rest[1]) || rest[1] == '%') return std::nullopt;
  ForLoop loop;
  loop.variable = rest[1];
  rest = rest.substr(2);
  if (rest.empty() || !isBlank(rest.front())) return std::nullopt;
  rest = trimLeft(rest);
  if (rest.size() < 3 || !sameIgnoringCase(rest.substr(0, 2), "IN") ||
      !(isBlank(rest[2]) || rest[2] == '(')) {
    return std::nullopt;
  }
  rest = trimLeft(rest.substr(2));
  if (rest.empty() || rest.front() != '(') return std::nullopt;
  const std::size_t close = rest.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  for (std::string_view set = skipSeparators(rest.substr(1, close - 1)); !set.empty();
       set = skipSeparators(set)) {
    std::size_t end = 0;
    while (end < set.size() && !separatesSet(set[end])) ++end;
    loop.set.emplace_back(set.substr(0, end));
    set.remove_prefix(end);
  }
  rest = trimLeft(rest.substr(close + 1));
  const std::string_view word = firstWord(rest);
  if (!sameIgnoringCase(word, "DO")) return std::nullopt;
  loop.command = std::string(trim(rest.substr(word.size())));
  if (loop.command.empty()) return std::nullopt;
  return loop;
}

std::string substituteLoopVariable(std::string_view command, char variable,
                                   std::string_view value) {
  std::string result;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '%' && i + 1 < command.size() && command[i + 1] == variable) {
      result += value;
      ++i;
    } else {
      result += command[i];
    }
  }
  return result;
}

std::string gotoLabel(std::string_view tail) {
  std::string_view text = trimLeft(tail);
  if (!text.empty() && text.front() == ':') text.remove_prefix(1);
  return std::string(firstWord(text));
}

std::optional<std::string> slashCLine(
    const std::vector<std::string>& arguments, const char* cmdTail,
    const std::function<std::string(std::string_view)>& hostWord) {
  if (arguments.empty() || !sameIgnoringCase(arguments.front(), "/C")) return std::nullopt;
  std::string joined;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (i > 1) joined += ' ';
    joined += arguments[i];
  }
  // A DOS command tail ends in a CR; it is no part of the line.
  while (!joined.empty() && (joined.back() == '\r' || joined.back() == '\n')) joined.pop_back();
  if (cmdTail == nullptr) return joined;
  std::string_view tail = cmdTail;
  while (!tail.empty() && (tail.back() == '\r' || tail.back() == '\n')) tail.remove_suffix(1);
  tail = trimLeft(tail);
  if (tail.size() < 2 || !sameIgnoringCase(tail.substr(0, 2), "/C")) return joined;
  tail = trimLeft(tail.substr(2));
  // A tail left over from some other program's start must not replace what we were given.
  const std::vector<std::string> words = splitWords(tail);
  if (words == splitWords(joined)) return std::string(tail);
  if (words.size() + 1 != arguments.size()) return joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != arguments[i + 1] && hostWord(words[i]) != arguments[i + 1]) return joined;
  }
  return std::string(tail);
}

// A line's redirections, read from it as the batch holds it.

namespace {

bool endsName(char c) { return isBlank(c) || c == '<' || c == '>' || c == '|'; }

}  // namespace

bool hasRedirection(std::string_view line) {
  // Asked of every batch line: one plain pass, no search of a set for each character.
  for (const char c : line) {
    if (c == '<' || c == '>' || c == '|') return true;
  }
  return false;
}

std::optional<std::vector<Stage>> splitStages(std::string_view line) {
  std::vector<Stage> stages(1);
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '|') {
      if (trim(stages.back().command).empty()) return std::nullopt;
      stages.emplace_back();
      ++i;
      continue;
    }
    if (c != '<' && c != '>') {
      stages.back().command += c;
      ++i;
      continue;
    }
    const bool append = c == '>' && i + 1 < line.size() && line[i + 1] == '>';
    i += append ? 2 : 1;
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !endsName(line[i])) ++i;
    if (i == start) return std::nullopt;
    std::string name(line.substr(start, i - start));
    if (c == '<') {
      stages.back().input = std::move(name);
    } else {
      stages.back().output = std::move(name);
      stages.back().append = append;
    }
  }
  if (trim(stages.back().command).empty()) return std::nullopt;
  return stages;
}

}  // namespace tv::shell

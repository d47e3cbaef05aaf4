#include "desktop/mailcap.h"

#include <algorithm>
#include <optional>

#include "desktop/offered_command.h"
#include "host/text.h"
#include "os/posix.h"

namespace tv::desktop {

namespace {

std::string trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return std::string(text.substr(start, text.find_last_not_of(" \t") + 1 - start));
}

// The fields of an entry: ';' separates them, "\;" is a ';' within one, and a backslash keeps
// any other character as it is.
std::vector<std::string> fieldsOf(std::string_view line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      fields.back() += line[++i];
    } else if (line[i] == ';') {
      fields.emplace_back();
    } else {
      fields.back() += line[i];
    }
  }
  for (std::string& field : fields) field = trimmed(field);
  return fields;
}

bool asksForDisplay(const std::string& test) {
  return test == "test -n \"$DISPLAY\"" || test == "test -n \"${DISPLAY}\"" ||
         test == "test -n $DISPLAY";
}

// The program and the words before the file of a view command that names the file last
// ("less -N %s", "mupdf '%s'"); empty for any other. The command is for a shell, which is not
// run here: a word the shell would change (a quote, $, a glob, an operator) leaves it out, as
// a command that reads the file from its standard input does.
std::vector<std::string> commandWords(const std::string& command) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < command.size();) {
    const std::size_t start = command.find_first_not_of(" \t", i);
    if (start == std::string::npos) break;
    const std::size_t end = std::min(command.find_first_of(" \t", start), command.size());
    words.push_back(command.substr(start, end - start));
    i = end;
  }
  if (words.size() < 2) return {};
  const std::string& last = words.back();
  if (last != "%s" && last != "'%s'" && last != "\"%s\"") return {};
  words.pop_back();
  for (const std::string& word : words) {
    if (!host::plainTailWord(word) || word.find_first_of("$&;*?[](){}~!#`") != std::string::npos) {
      return {};
    }
  }
  if (words.front().find('=') != std::string::npos) return {};  // an assignment, not a program
  return words;
}

bool takes(const std::string& entryType, const std::string& type) {
  if (entryType == type) return true;
  const std::string major = type.substr(0, type.find('/'));
  return entryType == major + "/*" || entryType == major;
}

}  // namespace

std::vector<MailcapEntry> parseMailcap(std::string_view text) {
  std::vector<MailcapEntry> entries;
  std::string line;
  const auto finish = [&] {
    const std::string whole = trimmed(line);
    line.clear();
    // A control character has no place in the file: an entry holding one is no entry of it.
    if (whole.empty() || whole.front() == '#' || host::holdsControlCharacter(whole)) return;
    const std::vector<std::string> fields = fieldsOf(whole);
    if (fields.size() < 2 || fields[0].empty()) return;
    MailcapEntry entry;
    entry.type = lowerCased(fields[0]);
    entry.command = fields[1];
    for (std::size_t i = 2; i < fields.size(); ++i) {
      const std::string& field = fields[i];
      const std::size_t equals = field.find('=');
      const std::string name = lowerCased(trimmed(field.substr(0, equals)));
      if (name == "needsterminal") entry.terminal = true;
      if (name == "copiousoutput") entry.copiousOutput = true;
      if (name == "test" && equals != std::string::npos) {
        const std::string test = trimmed(field.substr(equals + 1));
        if (asksForDisplay(test)) {
          entry.needsDisplay = true;
        } else {
          entry.otherTest = true;
        }
      }
    }
    entries.push_back(std::move(entry));
  };
  for (std::string_view part : linesOf(text)) {
    // A backslash at the end of a line continues the entry on the next.
    if (!part.empty() && part.back() == '\\' &&
        (part.size() < 2 || part[part.size() - 2] != '\\')) {
      line += part.substr(0, part.size() - 1);
      continue;
    }
    line += part;
    finish();
  }
  finish();
  return entries;
}

std::vector<Program> mailcapPrograms(const Places& places, const MimeTypes& types,
                                     const std::string& type) {
  std::vector<Program> programs;
  for (const std::filesystem::path& file : places.mailcaps) {
    const std::optional<std::string> text = os::readRegularFile(file, 1 << 20);
    if (!text) continue;
    for (const MailcapEntry& entry : parseMailcap(*text)) {
      // A copiousoutput command is a filter whose output is meant for a pager: no viewer.
      if (entry.otherTest || entry.copiousOutput) continue;
      const std::string entryType =
          entry.type.find('*') != std::string::npos ? entry.type : types.canonical(entry.type);
      if (!takes(entryType, type)) continue;
      if (std::optional<Program> program = offeredProgram(commandWords(entry.command), places,
                                                          entry.needsDisplay || !entry.terminal)) {
        programs.push_back(std::move(*program));
      }
    }
  }
  return programs;
}

}  // namespace tv::desktop

#include "desktop/mailcap.h"
#include "host/posix.h"

#include <optional>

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

// The program word of a view command that is that word and the file alone.
std::optional<std::string> programOfCommand(const std::string& command) {
  const std::size_t blank = command.find_first_of(" \t");
  if (blank == std::string::npos) return std::nullopt;
  const std::string rest = trimmed(std::string_view(command).substr(blank));
  if (rest != "%s" && rest != "'%s'" && rest != "\"%s\"") return std::nullopt;
  return command.substr(0, blank);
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
    if (whole.empty() || whole.front() == '#') return;
    const std::vector<std::string> fields = fieldsOf(whole);
    if (fields.size() < 2 || fields[0].empty()) return;
    MailcapEntry entry;
    entry.type = lowerCased(fields[0]);
    entry.command = fields[1];
    for (std::size_t i = 2; i < fields.size(); ++i) {
      const std::string& field = fields[i];
      const std::size_t equals = field.find('=');
      const std::string name = lowerCased(trimmed(field.substr(0, equals)));
      if (name == "needsterminal" || name == "copiousoutput") entry.terminal = true;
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
    const std::optional<std::string> text = host::readRegularFile(file, 1 << 20);
    if (!text) continue;
    for (const MailcapEntry& entry : parseMailcap(*text)) {
      if (entry.otherTest) continue;
      const std::string entryType =
          entry.type.find('*') != std::string::npos ? entry.type : types.canonical(entry.type);
      if (!takes(entryType, type)) continue;
      const std::optional<std::string> word = programOfCommand(entry.command);
      if (!word) continue;
      if (std::optional<std::filesystem::path> program = places.findProgram(*word)) {
        programs.push_back({std::move(*program), entry.needsDisplay || !entry.terminal});
      }
    }
  }
  return programs;
}

}  // namespace tv::desktop

#include "desktop/desktop_entries.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "desktop/offered_command.h"
#include "host/text.h"
#include "os/posix.h"

namespace tv::desktop {

namespace fs = std::filesystem;

namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

// The escapes of a string value: \s \n \t \r \\; with `listed`, "\;" is a ';' that separates
// nothing, and every other ';' ends an item.
std::vector<std::string> unescaped(std::string_view value, bool listed) {
  std::vector<std::string> items(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      switch (next) {
        case 's':
          items.back() += ' ';
          break;
        case 'n':
          items.back() += '\n';
          break;
        case 't':
          items.back() += '\t';
          break;
        case 'r':
          items.back() += '\r';
          break;
        case ';':
          items.back() += listed ? ";" : "\\;";
          break;
        default:
          if (next != '\\') items.back() += '\\';
          items.back() += next;
      }
    } else if (c == ';' && listed) {
      items.emplace_back();
    } else {
      items.back() += c;
    }
  }
  std::erase_if(items, [](const std::string& item) { return item.empty(); });
  return items;
}

// The Exec line's words as its quoting rules give them, each with whether it was quoted;
// nothing for a line that breaks them. Words are parted by blanks; a reserved character
// outside quotes, a quote inside a word, a " ` or $ not escaped inside quotes, or a quote left
// open makes the line malformed.
struct ExecWord {
  std::string text;
  bool quoted = false;
};

std::optional<std::vector<ExecWord>> quotedWords(std::string_view line) {
  constexpr std::string_view kReserved = "\t\n'\\><~|&;$*?#()`";
  std::vector<ExecWord> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    ExecWord word;
    if (line[i] == '"') {
      word.quoted = true;
      for (++i;; ++i) {
        if (i == line.size()) return std::nullopt;
        const char c = line[i];
        if (c == '"') break;
        if (c == '`' || c == '$') return std::nullopt;
        if (c == '\\' && i + 1 < line.size() &&
            std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos) {
          word.text += line[++i];
        } else {
          word.text += c;
        }
      }
      ++i;
      if (i < line.size() && line[i] != ' ') return std::nullopt;
    } else {
      for (; i < line.size() && line[i] != ' '; ++i) {
        if (line[i] == '"' || kReserved.find(line[i]) != std::string_view::npos) {
          return std::nullopt;
        }
        word.text += line[i];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// The program and the words before the file, when the file's field code is the last word on
// its own; every other field code that the Desktop Entry Specification names stands for
// nothing here (%i %c %k and the deprecated ones), %% is a %, and a code it does not name
// makes the line unusable.
std::vector<std::string> execWords(std::string_view line) {
  const std::optional<std::vector<ExecWord>> words = quotedWords(line);
  if (!words || words->empty()) return {};
  std::vector<std::string> kept;
  bool fileGiven = false;
  for (const ExecWord& word : *words) {
    if (fileGiven) return {};  // the file must come last
    const std::string& text = word.text;
    // One made by an escape (\n, \t) no more than one written as it is.
    if (host::holdsControlCharacter(text) || text.find('\t') != std::string::npos) return {};
    if (text.size() == 2 && text[0] == '%' &&
        std::string_view("fFuU").find(text[1]) != std::string_view::npos) {
      if (word.quoted || kept.empty()) return {};
      fileGiven = true;
      continue;
    }
    std::string plain;
    bool codesOnly = true;  // a word of dropped codes alone is no word
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') {
        plain += text[i];
        codesOnly = false;
        continue;
      }
      if (i + 1 == text.size()) return {};
      const char code = text[++i];
      if (code == '%') {
        plain += '%';
        codesOnly = false;
      } else if (std::string_view("ickdDnNvm").find(code) == std::string_view::npos) {
        return {};  // a file code within a word, or one that the Desktop Entry Specification
                    // does not name
      }
    }
    if (codesOnly && !text.empty()) continue;
    // The program's name may not hold "=".
    if (kept.empty() && plain.find('=') != std::string::npos) return {};
    kept.push_back(std::move(plain));
  }
  if (!fileGiven) return {};
  return kept;
}

bool isTrue(std::string_view value) { return value == "true" || value == "1"; }

// The groups of an ini-style file, each a map of its keys (localised keys left out).
using Groups = std::map<std::string, std::map<std::string, std::string>>;

Groups groupsOf(std::string_view text, bool firstGroupOnly) {
  Groups groups;
  std::map<std::string, std::string>* group = nullptr;
  for (std::string_view line : linesOf(text)) {
    line = trimmed(line);
    // A control character has no place in the file: a line holding one is no line of it.
    if (line.empty() || line.front() == '#' || host::holdsControlCharacter(line)) continue;
    if (line.front() == '[') {
      if (firstGroupOnly && group != nullptr) break;
      const std::size_t close = line.find(']');
      group = close == std::string_view::npos ? nullptr
                                              : &groups[std::string(line.substr(1, close - 1))];
      continue;
    }
    const std::size_t equals = line.find('=');
    if (group == nullptr || equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    if (key.find('[') != std::string_view::npos) continue;
    group->emplace(std::string(key), std::string(trimmed(line.substr(equals + 1))));
  }
  return groups;
}

bool holds(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

DesktopEntry parseDesktopEntry(std::string_view text) {
  DesktopEntry entry;
  const Groups groups = groupsOf(text, true);
  const auto group = groups.find("Desktop Entry");
  if (group == groups.end()) return entry;
  const auto value = [&](const char* key) {
    const auto found = group->second.find(key);
    return found != group->second.end() ? std::string_view(found->second) : std::string_view();
  };
  const auto single = [&](const char* key) {
    std::vector<std::string> items = unescaped(value(key), false);
    return items.empty() ? std::string() : items.front();
  };
  entry.application = single("Type") == "Application";
  entry.hidden = isTrue(value("Hidden"));
  entry.noDisplay = isTrue(value("NoDisplay"));
  entry.terminal = isTrue(value("Terminal"));
  entry.tryExec = single("TryExec");
  entry.exec = execWords(single("Exec"));
  entry.mimeTypes = unescaped(value("MimeType"), true);
  for (std::string& type : entry.mimeTypes) type = lowerCased(type);
  entry.onlyShowIn = unescaped(value("OnlyShowIn"), true);
  entry.notShowIn = unescaped(value("NotShowIn"), true);
  return entry;
}

Applications::Applications(const Places& places, const MimeTypes& types) : places_(places) {
  for (std::size_t dir = 0; dir < places.dataDirs.size(); ++dir) {
    const fs::path folder = places.dataDirs[dir] / "applications";
    std::error_code error;
    // Sorted, so that two entries of one id in a folder (a-b.desktop and a/b.desktop) are
    // settled the same way on every run.
    std::vector<std::pair<std::string, fs::path>> found;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      const fs::path& path = it->path();
      if (path.extension() != ".desktop") continue;
      std::string id = path.lexically_relative(folder).string();
      std::replace(id.begin(), id.end(), '/', '-');
      found.emplace_back(std::move(id), path);
    }
    std::sort(found.begin(), found.end());
    for (const auto& [id, path] : found) {
      if (ids_.count(id) != 0) continue;
      const std::optional<std::string> text = os::readRegularFile(path, 1 << 20);
      if (!text) continue;
      ids_.emplace(id, entries_.size());
      entries_.push_back({id, dir, parseDesktopEntry(*text)});
      for (std::string& type : entries_.back().entry.mimeTypes) type = types.canonical(type);
    }
  }

  // $desktop-mimeapps.list before mimeapps.list in each folder, the folders in their order.
  std::vector<std::string> names;
  for (const std::string& desktop : places.desktops) {
    names.push_back(lowerCased(desktop) + "-mimeapps.list");
  }
  names.emplace_back("mimeapps.list");
  std::vector<std::pair<fs::path, std::optional<std::size_t>>> folders;
  for (const fs::path& dir : places.configDirs) folders.emplace_back(dir, std::nullopt);
  for (std::size_t dir = 0; dir < places.dataDirs.size(); ++dir) {
    folders.emplace_back(places.dataDirs[dir] / "applications", dir);
  }
  for (const auto& [folder, dataDir] : folders) {
    for (const std::string& name : names) {
      AssociationList list;
      list.dataDir = dataDir;
      if (const std::optional<std::string> text = os::readRegularFile(folder / name, 1 << 20)) {
        const Groups groups = groupsOf(*text, false);
        const auto read = [&](const char* group, auto& into) {
          const auto found = groups.find(group);
          if (found == groups.end()) return;
          for (const auto& [type, ids] : found->second) {
            std::vector<std::string>& listed = into[types.canonical(type)];
            for (std::string& id : unescaped(ids, true)) listed.push_back(std::move(id));
          }
        };
        read("Default Applications", list.defaults);
        read("Added Associations", list.added);
        read("Removed Associations", list.removed);
      }
      // A folder with no list still counts: its desktop entries come in its turn.
      lists_.push_back(std::move(list));
    }
  }
}

const Applications::Found* Applications::byId(const std::string& id) const {
  const auto found = ids_.find(id);
  return found != ids_.end() ? &entries_[found->second] : nullptr;
}

std::optional<Program> Applications::usable(const DesktopEntry& entry) const {
  if (!entry.application || entry.hidden || entry.exec.empty()) return std::nullopt;
  const auto current = [&](const std::vector<std::string>& desktops) {
    return std::any_of(places_.desktops.begin(), places_.desktops.end(),
                       [&](const std::string& desktop) { return holds(desktops, desktop); });
  };
  if (!entry.onlyShowIn.empty() && !current(entry.onlyShowIn)) return std::nullopt;
  if (current(entry.notShowIn)) return std::nullopt;
  if (!entry.tryExec.empty() && !places_.findProgram(entry.tryExec)) return std::nullopt;
  return offeredProgram(entry.exec, places_, !entry.terminal);
}

std::vector<Program> Applications::programsFor(const std::string& type) const {
  std::vector<std::string> ids;  // the associations, in order
  std::set<std::string> removed;
  std::optional<std::string> defaultId;
  const auto listedIn = [&](const auto& map) -> const std::vector<std::string>* {
    const auto found = map.find(type);
    return found != map.end() ? &found->second : nullptr;
  };
  const auto add = [&](const std::string& id) {
    if (removed.count(id) == 0 && !holds(ids, id)) ids.push_back(id);
  };
  std::size_t entriesAdded = 0;  // data dirs whose entries are in `ids`
  for (const AssociationList& list : lists_) {
    // Entries come after every list of their folder, as the lists there may remove them.
    if (list.dataDir && *list.dataDir > entriesAdded) {
      for (; entriesAdded < *list.dataDir; ++entriesAdded) {
        for (const Found& found : entries_) {
          if (found.dataDir == entriesAdded && !found.entry.noDisplay &&
              holds(found.entry.mimeTypes, type)) {
            add(found.id);
          }
        }
      }
    }
    if (const auto* removes = listedIn(list.removed))
      removed.insert(removes->begin(), removes->end());
    if (const auto* adds = listedIn(list.added)) {
      for (const std::string& id : *adds) add(id);
    }
    if (!defaultId) {
      if (const auto* defaults = listedIn(list.defaults)) {
        for (const std::string& id : *defaults) {
          const Found* found = byId(id);
          if (removed.count(id) == 0 && found != nullptr && usable(found->entry)) {
            defaultId = id;
            break;
          }
        }
      }
    }
  }
  for (; entriesAdded < places_.dataDirs.size(); ++entriesAdded) {
    for (const Found& found : entries_) {
      if (found.dataDir == entriesAdded && !found.entry.noDisplay &&
          holds(found.entry.mimeTypes, type)) {
        add(found.id);
      }
    }
  }

  std::vector<Program> programs;
  if (defaultId) {
    ids.erase(std::remove(ids.begin(), ids.end(), *defaultId), ids.end());
    ids.insert(ids.begin(), *defaultId);
  }
  for (const std::string& id : ids) {
    const Found* found = byId(id);
    if (found == nullptr) continue;
    if (std::optional<Program> program = usable(found->entry))
      programs.push_back(std::move(*program));
  }
  return programs;
}

}  // namespace tv::desktop

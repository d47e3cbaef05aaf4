#include "desktop/mime_types.h"

#include <fnmatch.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <string_view>

#include "desktop/places.h"
#include "host/posix.h"

namespace tv::desktop {

namespace fs = std::filesystem;

namespace {

std::vector<std::string_view> fieldsOf(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(separator, start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

bool isLiteral(std::string_view pattern) {
  return pattern.find_first_of("*?[") == std::string_view::npos;
}

}  // namespace

MimeTypes::MimeTypes(const std::vector<fs::path>& dataDirs) {
  // From the least important folder up: a more important folder's __NOGLOBS__ drops what the
  // folders below it said about a type's names.
  for (auto dir = dataDirs.rbegin(); dir != dataDirs.rend(); ++dir) {
    const fs::path mime = *dir / "mime";
    std::vector<Glob> found;
    std::set<std::string> noGlobs;
    if (const std::optional<std::string> globs2 = host::readRegularFile(mime / "globs2")) {
      for (std::string_view line : linesOf(*globs2)) {
        if (line.empty() || line.front() == '#') continue;
        const std::vector<std::string_view> fields = fieldsOf(line, ':');
        if (fields.size() < 3 || fields[2].empty()) continue;
        Glob glob;
        if (std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), glob.weight)
                .ec != std::errc()) {
          continue;
        }
        glob.type = lowerCased(fields[1]);
        glob.pattern = std::string(fields[2]);
        if (fields.size() > 3) {
          for (std::string_view flag : fieldsOf(fields[3], ',')) {
            glob.caseSensitive = glob.caseSensitive || flag == "cs";
          }
        }
        found.push_back(std::move(glob));
      }
    } else if (const std::optional<std::string> globs = host::readRegularFile(mime / "globs")) {
      for (std::string_view line : linesOf(*globs)) {
        if (line.empty() || line.front() == '#') continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon + 1 == line.size()) continue;
        found.push_back(
            {50, lowerCased(line.substr(0, colon)), std::string(line.substr(colon + 1)), false});
      }
    }
    for (const Glob& glob : found) {
      if (glob.pattern == "__NOGLOBS__") noGlobs.insert(glob.type);
    }
    std::erase_if(globs_, [&](const Glob& glob) { return noGlobs.count(glob.type) != 0; });
    for (Glob& glob : found) {
      if (glob.pattern != "__NOGLOBS__") globs_.push_back(std::move(glob));
    }

    for (const char* file : {"aliases", "subclasses"}) {
      const std::optional<std::string> text = host::readRegularFile(mime / file);
      if (!text) continue;
      for (std::string_view line : linesOf(*text)) {
        const std::size_t blank = line.find(' ');
        if (line.empty() || line.front() == '#' || blank == std::string_view::npos) continue;
        std::string first = lowerCased(line.substr(0, blank));
        std::string second = lowerCased(line.substr(blank + 1));
        if (std::string_view(file) == "aliases") {
          aliases_[std::move(first)] = std::move(second);
        } else {
          std::vector<std::string>& parents = parents_[std::move(first)];
          if (std::find(parents.begin(), parents.end(), second) == parents.end()) {
            parents.push_back(std::move(second));
          }
        }
      }
    }
  }
}

std::string MimeTypes::typeOf(const std::string& fileName) const {
  // Literal names before patterns, and for each the name as it is before the name in any case
  // (globs2 also lists a case-sensitive pattern without its flag, for readers that ignore flags:
  // x.c is text/x-csrc by *.c:cs before *.C takes it as C++).
  const std::string lowered = lowerCased(fileName);
  for (const bool literal : {true, false}) {
    for (const bool exactCase : {true, false}) {
      const Glob* best = nullptr;
      for (const Glob& glob : globs_) {
        if (isLiteral(glob.pattern) != literal || (!exactCase && glob.caseSensitive)) continue;
        const std::string pattern = exactCase ? glob.pattern : lowerCased(glob.pattern);
        const std::string& name = exactCase ? fileName : lowered;
        const bool matched =
            literal ? pattern == name : ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
        if (!matched) continue;
        if (best == nullptr || glob.weight > best->weight ||
            (glob.weight == best->weight && glob.pattern.size() > best->pattern.size())) {
          best = &glob;
        }
      }
      if (best != nullptr) return canonical(best->type);
    }
  }
  return "";
}

std::string MimeTypes::canonical(const std::string& type) const {
  std::string lowered = lowerCased(type);
  const auto alias = aliases_.find(lowered);
  return alias != aliases_.end() ? alias->second : lowered;
}

std::vector<std::string> MimeTypes::typeAndParents(const std::string& type) const {
  std::vector<std::string> chain = {canonical(type)};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    std::vector<std::string> next;
    if (const auto parents = parents_.find(chain[i]); parents != parents_.end()) {
      next = parents->second;
    }
    if (chain[i].starts_with("text/")) next.emplace_back("text/plain");
    for (const std::string& parent : next) {
      const std::string known = canonical(parent);
      if (known == "application/octet-stream") continue;
      if (std::find(chain.begin(), chain.end(), known) == chain.end()) chain.push_back(known);
    }
  }
  return chain;
}

}  // namespace tv::desktop

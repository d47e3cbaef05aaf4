#include "desktop/mime_types.h"

#include <fnmatch.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <string_view>

#include "desktop/places.h"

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

bool matches(const std::string& pattern, const std::string& name, bool caseSensitive) {
  if (caseSensitive) return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
  return ::fnmatch(lowerCased(pattern).c_str(), lowerCased(name).c_str(), 0) == 0;
}

}  // namespace

MimeTypes::MimeTypes(const std::vector<fs::path>& dataDirs) {
  // From the least important folder up: a more important folder's __NOGLOBS__ drops what the
  // folders below it said about a type's names.
  for (auto dir = dataDirs.rbegin(); dir != dataDirs.rend(); ++dir) {
    const fs::path mime = *dir / "mime";
    std::vector<Glob> found;
    std::set<std::string> noGlobs;
    if (const std::optional<std::string> globs2 = readRegularFile(mime / "globs2")) {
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
    } else if (const std::optional<std::string> globs = readRegularFile(mime / "globs")) {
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
      const std::optional<std::string> text = readRegularFile(mime / file);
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
  const Glob* best = nullptr;
  bool bestLiteral = false;
  for (const Glob& glob : globs_) {
    const bool literal = isLiteral(glob.pattern);
    if (literal) {
      const bool same = glob.caseSensitive ? glob.pattern == fileName
                                           : lowerCased(glob.pattern) == lowerCased(fileName);
      if (!same) continue;
    } else if (bestLiteral || !matches(glob.pattern, fileName, glob.caseSensitive)) {
      continue;
    }
    const bool better =
        best == nullptr || (literal && !bestLiteral) ||
        (literal == bestLiteral &&
         (glob.weight > best->weight ||
          (glob.weight == best->weight && glob.pattern.size() > best->pattern.size())));
    if (better) {
      best = &glob;
      bestLiteral = literal;
    }
  }
  return best != nullptr ? canonical(best->type) : std::string();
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

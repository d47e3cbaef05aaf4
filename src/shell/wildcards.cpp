#include "shell/wildcards.h"

#include <algorithm>
#include <system_error>

#include "host/text.h"

namespace tv::shell {

namespace fs = std::filesystem;

namespace {

struct NameParts {
  std::string_view name;
  std::string_view extension;
  bool dot = false;
};

NameParts cutAtLastDot(std::string_view word) {
  const std::size_t dot = word.rfind('.');
  if (dot == std::string_view::npos) return {word, {}, false};
  return {word.substr(0, dot), word.substr(dot + 1), true};
}

bool partMatches(std::string_view pattern, std::string_view part) {
  std::size_t i = 0;
  for (const char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (i < part.size()) ++i;
      continue;
    }
    if (i >= part.size() || host::upperAscii(p) != host::upperAscii(part[i])) return false;
    ++i;
  }
  return i == part.size();
}

std::string renamedPart(std::string_view pattern, std::string_view part) {
  std::string result;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') {
      if (i < part.size()) result += part.substr(i);
      return result;
    }
    if (pattern[i] == '?') {
      if (i < part.size()) result += part[i];
      continue;
    }
    result += pattern[i];
  }
  return result;
}

}  // namespace

bool hasWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool matchesWildcards(std::string_view pattern, std::string_view word) {
  const NameParts wanted = cutAtLastDot(pattern);
  const NameParts given = cutAtLastDot(word);
  return partMatches(wanted.name, given.name) && partMatches(wanted.extension, given.extension);
}

std::string renamedByWildcards(std::string_view pattern, std::string_view word) {
  const NameParts wanted = cutAtLastDot(pattern);
  const NameParts given = cutAtLastDot(word);
  std::string result = renamedPart(wanted.name, given.name);
  const std::string extension = renamedPart(wanted.extension, given.extension);
  if (!extension.empty()) result += "." + extension;
  return result;
}

std::vector<FoundEntry> matchingFiles(const host::Drives& drives, const fs::path& folder,
                                      std::string_view pattern) {
  std::vector<FoundEntry> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path host = it->path();
    // A host's hidden file, as DOS's hidden ones, is matched by no wildcard: DEL *.* leaves it.
    if (host.filename().native().starts_with('.')) continue;
    const host::DosNames names = drives.dosNames(host);
    if (names.components.empty()) continue;
    const std::string& word = names.components.back().chosen();
    if (word.empty() || !matchesWildcards(pattern, word)) continue;
    std::error_code kind;
    if (!it->is_directory(kind)) found.push_back({word, host});
  }
  std::sort(found.begin(), found.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return a.word < b.word; });
  return found;
}

PathParts splitDosPath(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\:");
  if (cut == std::string_view::npos) return {{}, std::string(path)};
  return {std::string(path.substr(0, cut + 1)), std::string(path.substr(cut + 1))};
}

std::string folderPath(std::string_view folder) {
  if (folder.empty()) return ".";
  if (folder.back() == ':') return std::string(folder) + ".";
  return std::string(folder);
}

}  // namespace tv::shell

#include "desktop/mime_types.h"

#include <fnmatch.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>

#include "desktop/places.h"
#include "os/posix.h"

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

// A magic file never sends a file's reader further than this.
constexpr std::size_t kMostContent = 1 << 16;
// How much of a file the text check reads.
constexpr std::size_t kTextCheckExtent = 4096;

// The decimal number at `at`, which then stands after it; nothing when there is none.
std::optional<std::size_t> numberAt(std::string_view bytes, std::size_t& at) {
  std::size_t value = 0;
  const std::from_chars_result read =
      std::from_chars(bytes.data() + at, bytes.data() + bytes.size(), value);
  if (read.ec != std::errc() || read.ptr == bytes.data() + at) return std::nullopt;
  at = static_cast<std::size_t>(read.ptr - bytes.data());
  return value;
}

// Whether the bytes are UTF-8 without a NUL; a character that `head` cuts off at its end is
// no fault unless the head is the whole file.
bool looksLikeText(std::string_view head, bool whole) {
  for (std::size_t i = 0; i < head.size();) {
    const auto lead = static_cast<unsigned char>(head[i]);
    if (lead == 0) return false;
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = lead <= 0xEF ? 3 : 0;
    } else if (lead >= 0xC2) {
      length = 2;
    } else if (lead >= 0x80) {
      length = 0;
    }
    if (length == 0) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k == head.size()) return !whole;
      if ((static_cast<unsigned char>(head[i + k]) & 0xC0) != 0x80) return false;
    }
    // Overlong forms and surrogates are no UTF-8.
    const auto second = length > 1 ? static_cast<unsigned char>(head[i + 1]) : 0;
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

MimeTypes::MimeTypes(const std::vector<fs::path>& dataDirs) {
  // From the least important folder up: a more important folder's __NOGLOBS__ drops what the
  // folders below it said about a type's names.
  for (auto dir = dataDirs.rbegin(); dir != dataDirs.rend(); ++dir) {
    const fs::path mime = *dir / "mime";
    std::vector<Glob> found;
    std::set<std::string> noGlobs;
    if (const std::optional<std::string> globs2 = os::readRegularFile(mime / "globs2")) {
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
    } else if (const std::optional<std::string> globs = os::readRegularFile(mime / "globs")) {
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

    if (const std::optional<std::string> magic = os::readRegularFile(mime / "magic")) {
      readMagic(*magic);
    }

    for (const char* file : {"aliases", "subclasses"}) {
      const std::optional<std::string> text = os::readRegularFile(mime / file);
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

void MimeTypes::readMagic(std::string_view bytes) {
  // "MIME-Magic\0\n", then sections "[priority:type]\n" of lines
  // "[indent]>offset=" length(2, big-endian) value ["&" mask] ["~" word size] ["+" range] "\n".
  constexpr std::string_view kHead("MIME-Magic\0\n", 12);
  if (!bytes.starts_with(kHead)) return;
  std::vector<MagicRule> found;
  std::size_t at = kHead.size();
  const auto skipLine = [&] {
    const std::size_t end = bytes.find('\n', at);
    at = end == std::string_view::npos ? bytes.size() : end + 1;
  };
  while (at < bytes.size()) {
    if (bytes[at] == '[') {
      const std::size_t colon = bytes.find(':', at);
      const std::size_t close = bytes.find("]\n", at);
      ++at;
      const std::optional<std::size_t> priority = numberAt(bytes, at);
      if (!priority || colon != at || close == std::string_view::npos || close < colon) {
        found.push_back({});  // a broken head: the tests up to the next one belong to nothing
        skipLine();
        continue;
      }
      found.push_back({static_cast<int>(std::min<std::size_t>(*priority, 100)),
                       lowerCased(bytes.substr(colon + 1, close - colon - 1)),
                       {}});
      at = close + 2;
      continue;
    }
    Matchlet test;
    const std::size_t lineStart = at;
    bool usable = !found.empty() && !found.back().type.empty();
    if (bytes[at] != '>') {
      const std::optional<std::size_t> indent = numberAt(bytes, at);
      usable = usable && indent && *indent < 1000;
      test.indent = indent ? static_cast<int>(std::min<std::size_t>(*indent, 1000)) : 0;
    }
    std::optional<std::size_t> offset;
    if (at < bytes.size() && bytes[at] == '>') {
      ++at;
      offset = numberAt(bytes, at);
    }
    if (!offset || at + 3 > bytes.size() || bytes[at] != '=') {
      at = lineStart;
      skipLine();
      continue;
    }
    test.offset = *offset;
    const std::size_t length = std::size_t{static_cast<unsigned char>(bytes[at + 1])} * 256 +
                               std::size_t{static_cast<unsigned char>(bytes[at + 2])};
    at += 3;
    if (at + length > bytes.size()) break;
    test.value = std::string(bytes.substr(at, length));
    at += length;
    std::size_t wordSize = 1;
    bool known = true;
    while (known && at < bytes.size() && bytes[at] != '\n') {
      const char flag = bytes[at++];
      if (flag == '&' && at + length <= bytes.size()) {
        test.mask = std::string(bytes.substr(at, length));
        at += length;
      } else if (flag == '~' || flag == '+') {
        const std::optional<std::size_t> number = numberAt(bytes, at);
        if (!number) {
          known = false;
        } else if (flag == '~') {
          wordSize = *number;
        } else {
          test.range = std::max<std::size_t>(*number, 1);
        }
      } else {
        known = false;  // a part this reader does not know: the line is left out
      }
    }
    if (!known) {
      skipLine();
      continue;
    }
    ++at;
    // A value of host words is written big-endian: this machine reads them in its own order.
    if (std::endian::native == std::endian::little && (wordSize == 2 || wordSize == 4) &&
        length % wordSize == 0) {
      for (std::size_t i = 0; i < length; i += wordSize) {
        std::reverse(test.value.begin() + static_cast<std::ptrdiff_t>(i),
                     test.value.begin() + static_cast<std::ptrdiff_t>(i + wordSize));
        if (!test.mask.empty()) {
          std::reverse(test.mask.begin() + static_cast<std::ptrdiff_t>(i),
                       test.mask.begin() + static_cast<std::ptrdiff_t>(i + wordSize));
        }
      }
    }
    if (usable && test.offset < kMostContent && test.range < kMostContent) {
      found.back().matchlets.push_back(std::move(test));
    }
  }
  std::erase_if(found, [](const MagicRule& rule) { return rule.type.empty(); });
  // Read from the least important folder up: this folder's rules go before the ones read so
  // far at the same priority.
  found.insert(found.end(), std::make_move_iterator(magic_.begin()),
               std::make_move_iterator(magic_.end()));
  magic_ = std::move(found);
  std::stable_sort(magic_.begin(), magic_.end(),
                   [](const MagicRule& a, const MagicRule& b) { return a.priority > b.priority; });
}

bool MimeTypes::matches(const MagicRule& rule, std::size_t index, std::string_view head) const {
  const Matchlet& test = rule.matchlets[index];
  bool found = false;
  for (std::size_t start = test.offset;
       !found && start < test.offset + test.range && start + test.value.size() <= head.size();
       ++start) {
    found = true;
    for (std::size_t i = 0; found && i < test.value.size(); ++i) {
      const auto mask = test.mask.empty() ? 0xFF : static_cast<unsigned char>(test.mask[i]);
      found = ((static_cast<unsigned char>(head[start + i]) ^
                static_cast<unsigned char>(test.value[i])) &
               mask) == 0;
    }
  }
  if (!found) return false;
  bool hasChildren = false;
  for (std::size_t next = index + 1;
       next < rule.matchlets.size() && rule.matchlets[next].indent > test.indent; ++next) {
    if (rule.matchlets[next].indent != test.indent + 1) continue;
    hasChildren = true;
    if (matches(rule, next, head)) return true;
  }
  return !hasChildren;
}

std::string MimeTypes::typeOfContent(std::string_view head, bool whole) const {
  for (const MagicRule& rule : magic_) {
    for (std::size_t i = 0; i < rule.matchlets.size(); ++i) {
      if (rule.matchlets[i].indent == 0 && matches(rule, i, head)) return canonical(rule.type);
    }
  }
  return looksLikeText(head.substr(0, kTextCheckExtent), whole && head.size() <= kTextCheckExtent)
             ? "text/plain"
             : "";
}

std::size_t MimeTypes::contentExtent() const {
  std::size_t extent = kTextCheckExtent;
  for (const MagicRule& rule : magic_) {
    for (const Matchlet& test : rule.matchlets) {
      extent = std::max(extent, test.offset + test.range - 1 + test.value.size());
    }
  }
  return std::min(extent, kMostContent);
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

#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tv::desktop {

// What shared-mime-info says about types, read from the data dirs' mime/ folders.
class MimeTypes {
 public:
  // Reads globs2 (globs where a folder has none), aliases and subclasses; `dataDirs` most
  // important first. A machine without them knows no type.
  explicit MimeTypes(const std::vector<std::filesystem::path>& dataDirs);

  // The type of a file by its name: a literal name before any glob, then the highest weight,
  // then the longest pattern; patterns match without regard to case unless marked "cs". Empty
  // when no pattern matches.
  std::string typeOf(const std::string& fileName) const;

  // The type of a file by its first bytes, for a name no pattern matches: the magic rules,
  // highest priority first, then the text check (no NUL, and UTF-8: text/plain). `whole` says
  // that `head` is the whole file, so a character cut at its end is no fault. Empty when
  // neither names a type.
  std::string typeOfContent(std::string_view head, bool whole) const;

  // How many of a file's first bytes typeOfContent looks at.
  std::size_t contentExtent() const;

  // The type an alias stands for; any other type as it is. Lower-cased either way.
  std::string canonical(const std::string& type) const;

  // `type` and then the types it is a kind of, nearest first (text/x-csrc, then text/plain).
  // Every text type is a kind of text/plain; application/octet-stream, which every type is, is
  // left out: its programs take any file and say nothing about this one.
  std::vector<std::string> typeAndParents(const std::string& type) const;

 private:
  struct Glob {
    int weight = 50;
    std::string type;
    std::string pattern;
    bool caseSensitive = false;
  };
  // One test of a magic rule: `value` (under `mask` when there is one) at one of `range`
  // offsets from `offset`; a test indented one deeper than another must hold too.
  struct Matchlet {
    int indent = 0;
    std::size_t offset = 0;
    std::size_t range = 1;
    std::string value;
    std::string mask;
  };
  struct MagicRule {
    int priority = 50;
    std::string type;
    std::vector<Matchlet> matchlets;
  };
  void readMagic(std::string_view bytes);
  bool matches(const MagicRule& rule, std::size_t index, std::string_view head) const;

  std::vector<Glob> globs_;
  std::vector<MagicRule> magic_;  // highest priority first, the more important folder first
  std::map<std::string, std::string> aliases_;
  std::map<std::string, std::vector<std::string>> parents_;
};

}  // namespace tv::desktop

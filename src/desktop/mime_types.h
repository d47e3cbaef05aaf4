#pragma once

#include <filesystem>
#include <map>
#include <string>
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
  std::vector<Glob> globs_;
  std::map<std::string, std::string> aliases_;
  std::map<std::string, std::vector<std::string>> parents_;
};

}  // namespace tv::desktop

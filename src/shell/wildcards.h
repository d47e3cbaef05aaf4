#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/drives.h"

namespace tv::shell {

bool hasWildcards(std::string_view name);

// Whether a DOS word matches a name with wildcards as DOS matches it: the part before the last
// dot and the part after it each on their own (a name without a dot asks for no extension); in
// a part, "?" matches any one character, or none at its end, and "*" the rest of the part.
// Letters without regard to case.
bool matchesWildcards(std::string_view pattern, std::string_view word);

// The name that REN gives `word` for a new name with wildcards: a "?" keeps the character of
// `word` at its place, a "*" the rest of that part.
std::string renamedByWildcards(std::string_view pattern, std::string_view word);

// A file of a folder as a DOS command finds it.
struct FoundEntry {
  std::string word;  // its DOS name
  std::filesystem::path host;
};

// The files of the host folder whose DOS names match `pattern`, in the order of their names: no
// command that takes a wildcard takes a folder by it. A host name with no usable DOS name cannot
// be matched, nor a hidden one (".profile").
std::vector<FoundEntry> matchingFiles(const host::Drives& drives,
                                      const std::filesystem::path& folder,
                                      std::string_view pattern);

// A DOS path cut before its file name: "C:\DATA\*.TXT" is "C:\DATA\" and "*.TXT"; "C:*.TXT" is
// "C:" and "*.TXT"; "*.TXT" is "" and "*.TXT".
struct PathParts {
  std::string folder;
  std::string name;
};
PathParts splitDosPath(std::string_view path);

// The folder part as a path that names the folder itself ("" is ".", "C:" is "C:.").
std::string folderPath(std::string_view folder);

}  // namespace tv::shell

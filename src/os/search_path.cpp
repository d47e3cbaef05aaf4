#include "os/search_path.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <system_error>

namespace tv::os {

namespace fs = std::filesystem;

std::vector<fs::path> searchFolders(const std::string& searchPath, RelativeFolders relative) {
  std::vector<fs::path> folders;
  const std::string_view text = searchPath;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(text.find(':', start), text.size());
    const std::string_view entry = text.substr(start, end - start);
    // An empty entry is the working folder, as for a POSIX shell.
    fs::path folder = entry.empty() ? fs::path(".") : fs::path(entry);
    if (folder.is_absolute() || relative == RelativeFolders::Kept) {
      folders.push_back(std::move(folder));
    }
    if (end == text.size()) return folders;
    start = end + 1;
  }
}

bool isProgram(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> findProgram(std::string_view name, const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    fs::path candidate = folder / name;
    if (isProgram(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string programKey(const fs::path& program) {
  std::error_code error;
  fs::path folder = fs::weakly_canonical(program.parent_path(), error);
  if (error) folder = program.parent_path();
  return (folder / program.filename()).string();
}

}  // namespace tv::os

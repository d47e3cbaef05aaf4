#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace tv::testing {

// A new, empty folder under the system's temporary folder, named after `tag`, as its canonical
// path (so that paths the programs under test print compare equal).
inline std::filesystem::path makeTempFolder(std::string_view tag) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder " + pattern);
  }
  return std::filesystem::canonical(pattern);
}

// A temporary folder that is removed, with all it holds, when it goes out of scope.
class TempFolder {
 public:
  explicit TempFolder(std::string_view tag = "tv-test") : path_(makeTempFolder(tag)) {}
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A prefix as the programs expect it: `drive_c` and the link dosdevices/c: to it.
inline void makePrefix(const std::filesystem::path& prefix) {
  std::filesystem::create_directories(prefix / "dosdevices");
  std::filesystem::create_directories(prefix / "drive_c");
  std::filesystem::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
}

}  // namespace tv::testing

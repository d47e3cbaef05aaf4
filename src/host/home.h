#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tv::host {

// The interpreter takes command lines of at most this many characters, as DOS does.
inline constexpr std::size_t kMaxCommandLine = 124;

// The chooser's home folder on drive C, and what it holds.
inline constexpr std::string_view kHomeFolder = "C:\\Tavelorn";
inline constexpr std::string_view kLaunchBatchPath = "C:\\Tavelorn\\TV.Bat";
inline constexpr std::string_view kTemplateListPath = "C:\\Tavelorn\\TD.DAT";
inline constexpr std::string_view kChooserPath = "C:\\Tavelorn\\TvChoose.EXE";

// The DOS path of the list file of `listName` (an extension, upper-cased).
inline std::string listFilePath(std::string_view listName) {
  return std::string(kHomeFolder) + "\\" + std::string(listName) + ".DAT";
}

}  // namespace tv::host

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

// The DOS path of the list file of `listName` (an extension, upper-cased).
inline std::string listFilePath(std::string_view listName) {
  return std::string(kHomeFolder) + "\\" + std::string(listName) + ".DAT";
}

// The launch batch. The interpreter resumes after the chooser's line, at byte 60, so the head
// never changes; launch lines go between it and the tail.
inline constexpr std::string_view kLaunchBatchHeadLines[] = {
    "@C:", "@IF %1.==. GoTo End", "@CD\\Tavelorn", "TvChoose.EXE %1 %2", "@echo.", "@echo."};
inline constexpr std::string_view kLaunchBatchTailLines[] = {":End", "@CD\\"};
inline constexpr std::size_t kLaunchBatchResumeOffset = 60;

// The 88 bytes of the launch batch without launch lines: what the batch holds after Cancel or
// Esc, and what a run that ends early leaves behind.
inline std::string launchBatchBaseForm() {
  std::string bytes;
  for (std::string_view line : kLaunchBatchHeadLines) (bytes += line) += "\r\n";
  for (std::string_view line : kLaunchBatchTailLines) (bytes += line) += "\r\n";
  return bytes;
}

}  // namespace tv::host

#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The prefix's own files, by their host names and by their DOS paths, and the environment
// variables through which tv, the interpreter and the chooser tell each other about a run.
namespace tv::host {

// The interpreter takes command lines of at most this many characters, as DOS does.
inline constexpr std::size_t kMaxCommandLine = 124;

namespace detail {

// With a NUL after them, as a literal has.
template <const std::string_view&... parts>
inline constexpr auto joinedChars = [] {
  std::array<char, (parts.size() + ...) + 1> chars{};
  std::size_t at = 0;
  for (const std::string_view part : {parts...}) {
    for (const char c : part) chars[at++] = c;
  }
  return chars;
}();

// The parts one after another, made once at compile time: a path is spelled from the names it
// is made of, never again by hand.
template <const std::string_view&... parts>
inline constexpr std::string_view joined{joinedChars<parts...>.data(),
                                         joinedChars<parts...>.size() - 1};

inline constexpr std::string_view kDriveCRoot = "C:\\";
inline constexpr std::string_view kSeparator = "\\";

}  // namespace detail

// The prefix's folder in the user's home when TAVELORN_PREFIX names none.
inline constexpr std::string_view kDefaultPrefixName = ".tavelorn";

// The prefix's folders on the host: drive C, and the drive letters' links (dosdevices/c: and
// the like, Wine style).
inline constexpr std::string_view kDriveCFolderName = "drive_c";
inline constexpr std::string_view kDevicesFolderName = "dosdevices";

// The chooser's home folder on drive C, and what it holds; the same names on the host.
inline constexpr std::string_view kHomeFolderName = "Tavelorn";
inline constexpr std::string_view kLaunchBatchName = "TV.Bat";
inline constexpr std::string_view kTemplateListName = "TD.DAT";
inline constexpr std::string_view kChooserName = "TvChoose.EXE";
// The prefix's link to the interpreter, in the root of drive C.
inline constexpr std::string_view kInterpreterName = "COMMAND.COM";

inline constexpr std::string_view kHomeFolder =
    detail::joined<detail::kDriveCRoot, kHomeFolderName>;
inline constexpr std::string_view kLaunchBatchPath =
    detail::joined<kHomeFolder, detail::kSeparator, kLaunchBatchName>;
inline constexpr std::string_view kTemplateListPath =
    detail::joined<kHomeFolder, detail::kSeparator, kTemplateListName>;
inline constexpr std::string_view kChooserPath =
    detail::joined<kHomeFolder, detail::kSeparator, kChooserName>;
// Every run's COMSPEC names it when the prefix has it.
inline constexpr std::string_view kPrefixInterpreter =
    detail::joined<detail::kDriveCRoot, kInterpreterName>;

// The DOS path of the list file of `listName` (an extension, upper-cased).
inline std::string listFilePath(std::string_view listName) {
  return std::string(kHomeFolder) + "\\" + std::string(listName) + ".DAT";
}

// The environment variables of a run. What each carries is told where it is read: the prefix
// (Drives::defaultPrefix), the run drives (run_drives.h), the run's copy of the launch batch
// (run_batch_path.h), the host-name map (host_names.h), the first interpreter's folder and the
// command tail (shell/posix_environment.h).
inline constexpr std::string_view kPrefixVariable = "TAVELORN_PREFIX";
inline constexpr std::string_view kRunDrivesVariable = "TAVELORN_RUN_DRIVES";
inline constexpr std::string_view kRunBatchVariable = "TAVELORN_BATCH";
inline constexpr std::string_view kHostNamesVariable = "TAVELORN_HOSTNAMES";
inline constexpr std::string_view kStartFolderVariable = "TAVELORN_START_DIR";
inline constexpr std::string_view kCommandTailVariable = "TAVELORN_CMDTAIL";

}  // namespace tv::host

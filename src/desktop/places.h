#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::desktop {

// A command's first word as a host program: a path as it stands, a name looked up on PATH;
// nothing when there is no such program.
using ProgramFinder = std::function<std::optional<std::filesystem::path>(std::string_view word)>;

// Where this machine keeps its desktop data, each list most important first, and what decides
// which of its programs may be offered.
struct Places {
  std::vector<std::filesystem::path> dataDirs;    // $XDG_DATA_HOME, then $XDG_DATA_DIRS
  std::vector<std::filesystem::path> configDirs;  // $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS
  std::vector<std::string> desktops;              // $XDG_CURRENT_DESKTOP, split at ':'
  std::vector<std::filesystem::path> mailcaps;    // $MAILCAPS, else the usual four
  bool display = false;                           // $DISPLAY or $WAYLAND_DISPLAY is set
  ProgramFinder findProgram;
};

// The places the environment names, with the defaults of the XDG base directories and of
// mailcap where a variable is unset or empty.
Places placesFromEnvironment(ProgramFinder findProgram);

// The lines of a text, LF or CR LF ended.
std::vector<std::string_view> linesOf(std::string_view text);

// ASCII letters lowered: MIME types compare without regard to case.
std::string lowerCased(std::string_view text);

}  // namespace tv::desktop

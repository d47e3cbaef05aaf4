#include "desktop/places.h"

#include <algorithm>
#include <cstdlib>

#include "host/text.h"

namespace tv::desktop {

namespace fs = std::filesystem;

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The parts of a list that are not empty.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  for (const std::string_view part : host::splitAt(text, separator)) {
    if (!part.empty()) parts.emplace_back(part);
  }
  return parts;
}

// The base directories take only absolute paths; a relative one is ignored.
void addFolders(std::vector<fs::path>& folders, const std::string& list) {
  for (const std::string& entry : split(list, ':')) {
    if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
  }
}

}  // namespace

Places placesFromEnvironment(ProgramFinder findProgram) {
  Places places;
  const std::string home = variable("HOME");
  const auto homeFolder = [&](const char* name, const char* underHome) {
    std::string value = variable(name);
    if ((value.empty() || value.front() != '/') && !home.empty()) value = home + underHome;
    return value;
  };
  std::string dataDirs = variable("XDG_DATA_DIRS");
  if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
  std::string configDirs = variable("XDG_CONFIG_DIRS");
  if (configDirs.empty()) configDirs = "/etc/xdg";
  addFolders(places.dataDirs, homeFolder("XDG_DATA_HOME", "/.local/share") + ":" + dataDirs);
  addFolders(places.configDirs, homeFolder("XDG_CONFIG_HOME", "/.config") + ":" + configDirs);
  places.desktops = split(variable("XDG_CURRENT_DESKTOP"), ':');

  std::string mailcaps = variable("MAILCAPS");
  if (mailcaps.empty()) {
    mailcaps = (home.empty() ? std::string() : home + "/.mailcap:") +
               "/etc/mailcap:/usr/share/etc/mailcap:/usr/local/etc/mailcap";
  }
  for (const std::string& entry : split(mailcaps, ':')) places.mailcaps.emplace_back(entry);

  places.display = !variable("DISPLAY").empty() || !variable("WAYLAND_DISPLAY").empty();
  places.findProgram = std::move(findProgram);
  return places;
}

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string lowerCased(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace tv::desktop

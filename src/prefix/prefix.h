#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "host/drives.h"
#include "host/result.h"

namespace tv::app {

struct PreparedPrefix {
  bool created = false;  // the prefix folder itself was new
};

// Makes `prefix` hold what the launch road needs, Wine style: drive_c, the dosdevices links
// c: and z:, C:\Tavelorn\ with TV.Bat, TD.DAT and the TvChoose.EXE link, and C:\COMMAND.COM.
// Adds what is missing (a removed TD.DAT too) and never replaces a file of the user's. The two
// program links follow the programs in `programFolder` (the siblings of the running tv): a link
// that leads nowhere, or to another copy of the same program (a build tree, an older install), is
// pointed at them; a regular file, or a link to some other program that is there, stays as the user
// made it. The template reads PATH, VISUAL, EDITOR and PAGER from the environment. A failure
// when the prefix could not be made usable.
host::Result<PreparedPrefix> preparePrefix(const std::filesystem::path& prefix,
                                           const std::filesystem::path& programFolder);

// What the template is made from.
struct TemplateSources {
  std::string searchPath;  // PATH: folders separated by ':'
  // Commands the user prefers, in order ($VISUAL, $EDITOR, $PAGER as they are set); each
  // counts by its first word, found on `searchPath` or, when it holds a '/', as a host path.
  std::vector<std::string> preferred;
};

// A template holds at most this many lines: enough to choose from, short enough to read.
constexpr std::size_t kTemplateLines = 6;

// The template list, one quoted DOS path (Z:\usr\bin\nano) per line with CR LF: the preferred
// commands first, then the editors and pagers found on the search path, then xdg-open when
// there is one (it always keeps its line, so a desktop's own programs stay one choice away).
// A program is listed once, also when two settings name it or two PATH folders are one folder
// (/bin and /usr/bin on a merged system).
std::string templateList(const TemplateSources& sources, const host::Drives& drives);

}  // namespace tv::app

#pragma once

#include <filesystem>
#include <string>

#include "host/drives.h"

namespace tv::app {

struct PrefixOutcome {
  bool created = false;  // the prefix folder itself was new
  std::string error;     // set when the prefix could not be made usable
};

// Makes `prefix` hold what the launch road needs, Wine style: drive_c, the dosdevices links
// c: and z:, C:\Tavelorn\ with TV.Bat, TD.DAT and the TvChoose.EXE link, and C:\COMMAND.COM.
// Adds what is missing and never replaces a file of the user's; only links to our own
// programs that point elsewhere (an older build) are pointed at the ones in `programFolder`.
PrefixOutcome preparePrefix(const std::filesystem::path& prefix,
                            const std::filesystem::path& programFolder);

// The template list: the programs found on `searchPath` that open text, as DOS paths on the
// prefix's drives (Z:\usr\bin\nano), one quoted entry per line with CR LF.
std::string templateList(const std::string& searchPath, const host::Drives& drives);

}  // namespace tv::app

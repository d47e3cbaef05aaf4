#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/home.h"

namespace tv::host {

// A drive of one run of `tv`, as a DOS user would SUBST one: a path too deep for a DOS command
// line even with aliases gets a free letter for its folder, for that run's processes only.
struct RunDrive {
  char letter = 0;  // upper case
  std::filesystem::path folder;
};

// `tv` tells its run's interpreter and chooser (and their children) the run drives in the
// environment variable TAVELORN_RUN_DRIVES, in the form of the host-name map (host_names.h):
//
//   TAVELORN_RUN_DRIVES=Y=/home/you/deep/folder;X=/other/folder
//
// with the same escapes, so any host folder passes unchanged. Host programs launched get an
// environment without it (isRunOnlyVariable in host_names.h). The name is kRunDrivesVariable.
std::string encodeRunDrives(const std::vector<RunDrive>& drives);
// Pieces that are not LETTER=ABSOLUTE-FOLDER are left out; a letter given twice keeps its first.
std::vector<RunDrive> decodeRunDrives(std::string_view text);

}  // namespace tv::host

#pragma once

#include <string>
#include <string_view>

#include "host/home.h"

namespace tv::host {

// The host path of the run's own copy of the launch batch, exactly as its bytes stand (no
// escapes): while it is set, the DOS path C:\Tavelorn\TV.Bat, in any spelling that resolves to
// that entry, names the copy. Set by `tv` for its run's interpreter and chooser; host programs
// launched get an environment without it. The name is kRunBatchVariable.
// tv names the copy through the descriptor of the run's folder, "/proc/self/fd/N/TV.Bat", so
// that no rename or link of a path on the way can put another file in its place; the run's
// interpreters and chooser inherit descriptor N with the variable (runFolderDescriptor).
std::string runBatchThrough(int runFolderFd, std::string_view fileName);
// N of such a name; -1 for any other.
int runFolderDescriptorOf(std::string_view runBatch);

}  // namespace tv::host

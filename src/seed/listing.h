#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/drives.h"
#include "host/result.h"
#include "words/words.h"

namespace tv::app {

// An entry as a host command line: the program's host path, then the words the entry passes
// before the file ("Z:\usr\bin\less -N" is "/usr/bin/less -N"). The design splits an entry at
// its last backslash into folder and command; the command's first word is the program file.
// A failure when the program's DOS path names no host file.
host::Result<std::string> hostCommand(const host::Drives& drives, std::string_view entry);

// The programs the chooser would offer for tv's FILE word, in list order: the list's own
// entries, or those a new list would start with; nothing is written. Empty entries offer no
// program and are left out. A failure when the chooser could use no list.
host::Result<std::vector<std::string>> offeredEntries(const host::Drives& drives,
                                                      const LaunchWords& words);

}  // namespace tv::app

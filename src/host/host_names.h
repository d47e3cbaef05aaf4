#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/home.h"

namespace tv::host {

// The host-name map: `tv` tells the interpreter the exact host path behind each DOS word it made,
// so that a word the chooser upper-cased (or a file not made yet) reaches a host program spelled
// as the user typed it. It lives in the environment variable TAVELORN_HOSTNAMES:
//
//   TAVELORN_HOSTNAMES=WORD=PATH;WORD=PATH...
//
// In WORD and PATH every byte outside "!" to "~", and each of "%", ";" and "=", is written as
// "%" and two upper-case hexadecimal digits, so any host path (blanks, line ends, accents) passes
// unchanged. `tv` always sets it (empty when it made no words); the interpreter, the chooser and
// their children inherit it, while the host programs they launch get an environment without it
// (kHostNamesVariable).

struct HostName {
  std::string dosWord;
  std::string hostPath;
};

std::string encodeHostNames(const std::vector<HostName>& names);
// Pieces that are not WORD=PATH with well-formed escapes are left out.
std::vector<HostName> decodeHostNames(std::string_view text);

// Whether an environment entry ("NAME=value") is one that `tv` sets for its run's own programs
// only (the interpreter, the chooser, and those they start of their own): the host-name map,
// the run drives (run_drives.h) and the run's launch batch (run_batch_path.h). Host programs are
// started without them.
bool isRunOnlyVariable(std::string_view entry);

// The host path the map of this process's environment gives `word`, compared as DOS compares
// names (a to z without regard to case); the first entry wins.
std::optional<std::string> mappedHostPath(std::string_view word);

}  // namespace tv::host

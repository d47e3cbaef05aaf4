#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_names.h"
#include "host/drives.h"
#include "host/result.h"

namespace tv::app {

// One DOS word of tv's: an absolute DOS path as the user wrote it, or a host path's components on
// a drive, each by its plain name or its alias.
struct Word {
  std::optional<std::string> asWritten;
  char drive = 0;
  std::vector<host::DosName> components;
  std::vector<bool> alias;
  std::string host;  // absolute and normal

  // The folder that holds the host path, as text.
  std::string_view hostFolder() const;

  const std::string& name(std::size_t i) const {
    return alias[i] ? components[i].alias : components[i].plain;
  }
  std::string text() const;
};

// Sizes FILE's and PROGRAM's words for the launch lines the chooser may write with them, exactly
// as it writes them: those of every listed entry that could launch at all on the shortest target
// tv can make, PROGRAM's, room for a program added with New, and tv's own command line. Words
// first take aliases, largest saving first; a path still too long gets a drive of its own for its
// folder (a free letter from Y: down). An entry that no target could launch is left to end the
// run should it be chosen; PROGRAM, or a target with which nothing could launch, is refused.
// The drives of their own it gave folders for the run, or, when nothing could ever launch, what
// is too long.
host::Result<std::vector<host::RunDrive>> sizeWords(const host::Drives& drives,
                                                    std::optional<Word>& program, Word& file);

}  // namespace tv::app

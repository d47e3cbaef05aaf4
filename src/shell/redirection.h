#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::shell {

// One command of a line, with the files its input comes from and its output goes to as the
// line names them (empty when it names none).
struct Stage {
  std::string command;
  std::string input;
  std::string output;
  bool append = false;  // ">>": the output is added to the end of the file
};

// Whether the line holds a "<", ">" or "|".
bool hasRedirection(std::string_view line);

// The commands of a line split at each "|", their redirections taken out of them (the last of a
// kind counts, as in DOS). Nothing when a redirection names no file or a side of a pipe holds
// no command.
std::optional<std::vector<Stage>> splitStages(std::string_view line);

}  // namespace tv::shell

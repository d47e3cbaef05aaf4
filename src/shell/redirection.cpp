#include "shell/redirection.h"

#include "shell/command_text.h"

namespace tv::shell {

namespace {

bool endsName(char c) { return isBlank(c) || c == '<' || c == '>' || c == '|'; }

}  // namespace

bool hasRedirection(std::string_view line) {
  // Asked of every batch line: one plain pass, no search of a set for each character.
  for (const char c : line) {
    if (c == '<' || c == '>' || c == '|') return true;
  }
  return false;
}

std::optional<std::vector<Stage>> splitStages(std::string_view line) {
  std::vector<Stage> stages(1);
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '|') {
      if (trim(stages.back().command).empty()) return std::nullopt;
      stages.emplace_back();
      ++i;
      continue;
    }
    if (c != '<' && c != '>') {
      stages.back().command += c;
      ++i;
      continue;
    }
    const bool append = c == '>' && i + 1 < line.size() && line[i + 1] == '>';
    i += append ? 2 : 1;
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !endsName(line[i])) ++i;
    if (i == start) return std::nullopt;
    std::string name(line.substr(start, i - start));
    if (c == '<') {
      stages.back().input = std::move(name);
    } else {
      stages.back().output = std::move(name);
      stages.back().append = append;
    }
  }
  if (trim(stages.back().command).empty()) return std::nullopt;
  return stages;
}

}  // namespace tv::shell

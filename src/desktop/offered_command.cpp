#include "desktop/offered_command.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

#include "host/text.h"

namespace tv::desktop {

namespace fs = std::filesystem;

namespace {

std::string_view baseName(std::string_view word) {
  const std::size_t slash = word.rfind('/');
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// A shell or script interpreter: handed a file, it runs it. Version suffixes count as the name
// (python3.11, perl5.36).
bool runsScripts(std::string_view name) {
  while (!name.empty() &&
         (std::isdigit(static_cast<unsigned char>(name.back())) != 0 || name.back() == '.')) {
    name.remove_suffix(1);
  }
  static constexpr std::string_view kInterpreters[] = {
      "sh",      "bash",   "dash", "ash",  "zsh",     "ksh",       "mksh",   "pdksh",
      "oksh",    "yash",   "posh", "csh",  "tcsh",    "fish",      "rc",     "es",
      "busybox", "python", "pypy", "perl", "ruby",    "node",      "nodejs", "lua",
      "luajit",  "tclsh",  "wish", "php",  "Rscript", "osascript", "pwsh"};
  return std::find(std::begin(kInterpreters), std::end(kInterpreters), name) !=
         std::end(kInterpreters);
}

// Whether the program found for a word, or what it is a link to, runs scripts.
bool runsScripts(std::string_view word, const fs::path& found) {
  std::error_code error;
  const fs::path real = fs::canonical(found, error);
  return runsScripts(baseName(word)) || runsScripts(found.filename().native()) ||
         (!error && runsScripts(real.filename().native()));
}

}  // namespace

std::optional<Program> offeredProgram(const std::vector<std::string>& words, const Places& places,
                                      bool graphical) {
  if (words.empty() || words.front().empty() || host::holdsControlCharacter(words.front()) ||
      words.front().find('\t') != std::string::npos) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (!host::plainTailWord(words[i])) return std::nullopt;
  }
  const std::optional<fs::path> program = places.findProgram(words.front());
  if (!program) return std::nullopt;
  std::size_t runs = 0;
  fs::path found = *program;
  while (!runsScripts(words[runs], found) && found.filename() == "env") {
    // env NAME=VALUE... PROGRAM: its options would hide which word is the program.
    ++runs;
    while (runs < words.size() && words[runs].find('=') != std::string::npos) ++runs;
    if (runs == words.size() || words[runs].starts_with('-')) return std::nullopt;
    const std::optional<fs::path> started = places.findProgram(words[runs]);
    if (!started) return std::nullopt;
    found = *started;
  }
  if (runsScripts(words[runs], found)) return std::nullopt;
  return Program{*program, graphical, {words.begin() + 1, words.end()}};
}

}  // namespace tv::desktop

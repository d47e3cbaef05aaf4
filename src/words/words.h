#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/drives.h"
#include "host/host_names.h"
#include "host/result.h"

namespace tv::app {

// What tv hands the launch batch: PROGRAM (maybe none) and FILE as DOS words, the host path
// behind each word it made for the host-name map, and the drives of their own that the words'
// folders take for the run (the words name them).
struct LaunchWords {
  std::optional<std::string> program;
  std::string file;
  std::vector<host::HostName> hostNames;
  std::vector<host::RunDrive> runDrives;
};

// The errno of the failure of launchWords when PROGRAM names a file that is no program (not an
// executable file): a mistake in tv's arguments, which tv takes as a usage error.
inline constexpr int kNotAProgram = ENOEXEC;

// The DOS path of a host program as tv makes it for PROGRAM: each component by its plain name,
// or its alias where a DOS word cannot carry it, and the alias of a name that is a built-in
// command. Nothing when a component has neither.
std::optional<std::string> programDosPath(const host::Drives& drives,
                                          const std::filesystem::path& program);

// The list file the chooser reads for `listName`: its own, or the template when it does not exist
// yet (the chooser copies the template then).
std::filesystem::path listedFile(const host::Drives& drives, const std::string& listName);

// Each program file name the chooser may put in a launch line for `listName`'s list: that of each
// non-empty entry the chooser loads (the first 99, read as it reads them), in order. The rest of
// the file is never read.
void visitListedProgramNames(const host::Drives& drives, const std::string& listName,
                             const std::function<void(std::string_view)>& visit);

// Turns tv's arguments into DOS words: an absolute DOS path passes as written; FILE is otherwise a
// host path, existing or not; PROGRAM is a host path when it holds a "/" or names an existing
// file (which must be an executable regular file: else kNotAProgram), else a name looked up on
// `searchPath`. Components take their aliases where a DOS word cannot carry their names, where a
// program's name is a built-in command, and where the lines would pass 124 characters; a folder
// still too deep gets a drive of its own (see sizeWords).
host::Result<LaunchWords> launchWords(const host::Drives& drives,
                                      const std::optional<std::string>& program,
                                      const std::string& file, const std::string& searchPath);

// What a command-line word that may be a URL stands for.
struct UrlWord {
  enum class Kind {
    NotUrl,   // a path, to be taken as it stands
    File,     // a file: URI for this machine; `path` is the file it names
    Refused,  // any other URL, or a file: URI that names no file here; `reason` says why
  };
  Kind kind = Kind::NotUrl;
  std::string path;
  std::string reason;
};

// A file: URI ("file:///home/you/a%20b.txt", "file://localhost/...", "file:/...") is the path it
// names, percent-decoded up to a query or fragment; one for another host, one that does not
// decode, or one naming a NUL is refused. Any other "scheme://..." and the usual schemes
// without a "//" (mailto:, news:, tel:, ...) are URLs that name no file here. Anything else is
// no URL. Whether the word names an existing path is for the caller to ask first.
UrlWord readUrlWord(std::string_view word);

}  // namespace tv::app

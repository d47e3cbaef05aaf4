#include "prefix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/home.h"
#include "host/posix.h"

namespace tv::app {

namespace fs = std::filesystem;

namespace {

// Programs that open a text file given as their one argument, in the order a user would
// most likely want them offered.
constexpr std::string_view kViewers[] = {"nano",  "vim", "vi",   "emacs", "mcedit",
                                         "micro", "joe", "less", "more"};

std::string describe(const fs::path& path, const std::error_code& error) {
  return path.string() + ": " + error.message();
}

bool isThere(const fs::path& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

// Creates the file only when no file of that name is there; a file of the user's stays.
std::string createFile(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return "";
    return path.string() + ": " + std::strerror(errno);
  }
  if (!host::writeAll(fd, bytes)) {
    const std::string error = path.string() + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return error;
  }
  if (::close(fd) != 0) return path.string() + ": " + std::strerror(errno);
  return "";
}

std::string createLink(const fs::path& link, const fs::path& target) {
  if (isThere(link)) return "";
  std::error_code error;
  fs::create_symlink(target, link, error);
  return error ? describe(link, error) : "";
}

// A link to one of our programs: made when missing, and pointed at this build when it is our
// link to a program of that name elsewhere. A file or a link of the user's stays.
std::string linkProgram(const fs::path& link, const fs::path& program) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(link, error);
  if (status.type() == fs::file_type::not_found) return createLink(link, program);
  if (!fs::is_symlink(status)) return "";
  const fs::path target = fs::read_symlink(link, error);
  if (error || target == program || target.filename() != program.filename()) return "";
  const fs::path fresh = link.parent_path() / (link.filename().string() + ".new");
  fs::remove(fresh, error);
  fs::create_symlink(program, fresh, error);
  if (!error) fs::rename(fresh, link, error);
  return error ? describe(link, error) : "";
}

}  // namespace

std::string templateList(const std::string& searchPath, const host::Drives& drives) {
  std::vector<fs::path> folders;
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    if (end > start) folders.emplace_back(searchPath.substr(start, end - start));
    start = end + 1;
  }
  std::string list;
  std::set<std::string> listed;
  for (std::string_view name : kViewers) {
    for (const fs::path& folder : folders) {
      const fs::path candidate = folder / name;
      if (!folder.is_absolute() || ::access(candidate.c_str(), X_OK) != 0) continue;
      std::error_code error;
      if (!fs::is_regular_file(candidate, error)) continue;
      const std::string dos = drives.toDos(candidate);
      // A blank would split the path on the DOS command line; a quote, the list entry.
      if (dos.empty() || dos.find_first_of(" \"") != std::string::npos) continue;
      if (listed.insert(dos).second) list += "\"" + dos + "\"\r\n";
      break;
    }
  }
  return list;
}

PrefixOutcome preparePrefix(const fs::path& prefix, const fs::path& programFolder) {
  PrefixOutcome outcome;
  std::error_code error;
  outcome.created = !isThere(prefix);
  const fs::path driveC = prefix / "drive_c";
  const fs::path devices = prefix / "dosdevices";
  const fs::path home = driveC / "Tavelorn";
  const bool newDevices = !isThere(devices);
  const bool newHome = !isThere(home);
  for (const fs::path& folder : {driveC, devices, home}) {
    fs::create_directories(folder, error);
    if (error) {
      outcome.error = describe(folder, error);
      return outcome;
    }
  }
  std::string problem = createLink(devices / "c:", "../drive_c");
  // z: is the whole machine; a user who removed it from an existing prefix meant to.
  if (problem.empty() && newDevices) problem = createLink(devices / "z:", "/");
  if (problem.empty()) problem = createFile(home / "TV.Bat", host::launchBatchBaseForm());
  // The template is the user's to edit, or to remove: it is only made with a new home folder.
  if (problem.empty() && newHome) {
    const char* path = std::getenv("PATH");
    const host::Drives drives(prefix);
    problem = createFile(
        home / "TD.DAT",
        templateList(path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin",
                     drives));
  }
  if (problem.empty()) problem = linkProgram(home / "TvChoose.EXE", programFolder / "tvchoose");
  if (problem.empty()) problem = linkProgram(driveC / "COMMAND.COM", programFolder / "tvshell");
  outcome.error = problem;
  return outcome;
}

}  // namespace tv::app

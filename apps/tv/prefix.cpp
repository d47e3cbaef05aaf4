#include "prefix.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/home.h"
#include "host/posix.h"
#include "host/search_path.h"
#include "launch/batch_form.h"

namespace tv::app {

namespace fs = std::filesystem;
using host::findProgram;
using host::isProgram;
using host::RelativeFolders;
using host::searchFolders;

namespace {

// Programs that open a text file given as their one argument, in the order a user would
// most likely want them offered: editors, with a pager early enough to keep its place.
constexpr std::string_view kViewers[] = {"nano",  "vim",    "less", "vi",  "emacs",
                                         "micro", "mcedit", "joe",  "more"};
// Hands a file to the desktop's own program for its type (a PDF viewer, an image viewer).
constexpr std::string_view kDesktopOpener = "xdg-open";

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

// A link to one of our programs: made when missing, and pointed at `program` when it leads
// nowhere or to another copy of it (a file of that name elsewhere). A regular file stays, and
// so does a link to some other program that is there: both are the user's.
std::string linkProgram(const fs::path& link, const fs::path& program) {
  // Nearly every run finds the link leading to the program: one read of it tells.
  std::array<char, PATH_MAX> text{};
  const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
  if (length > 0 && static_cast<std::size_t>(length) < text.size() &&
      fs::path(std::string(text.data(), static_cast<std::size_t>(length))) == program) {
    return "";
  }
  std::error_code error;
  const fs::file_status status = fs::symlink_status(link, error);
  if (status.type() == fs::file_type::not_found) return createLink(link, program);
  if (!fs::is_symlink(status)) return "";
  const fs::path target = fs::read_symlink(link, error);
  if (error || target == program) return "";
  const bool leadsSomewhere = fs::exists(link, error);
  if (leadsSomewhere) {
    if (fs::equivalent(link, program, error)) return "";
    if (target.filename() != program.filename()) return "";
  }
  // A fresh link renamed over the old one: the link is never missing, even for a moment.
  const fs::path fresh =
      link.parent_path() / ("." + link.filename().string() + "." + std::to_string(::getpid()));
  if (fs::is_symlink(fs::symlink_status(fresh, error))) fs::remove(fresh, error);
  fs::create_symlink(program, fresh, error);
  if (error) return describe(link, error);
  fs::rename(fresh, link, error);
  if (error) {
    std::error_code ignored;
    fs::remove(fresh, ignored);
    return describe(link, error);
  }
  return "";
}

// The program a command such as $EDITOR names by its first word, as a shell would find it.
std::optional<fs::path> commandProgram(const std::string& command,
                                       const std::vector<fs::path>& folders) {
  const std::size_t start = command.find_first_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  const std::string word = command.substr(start, command.find_first_of(" \t", start) - start);
  if (word.find('/') == std::string::npos) return findProgram(word, folders);
  std::error_code error;
  fs::path path = fs::absolute(word, error).lexically_normal();
  if (error || !isProgram(path)) return std::nullopt;
  return path;
}

class TemplateBuilder {
 public:
  explicit TemplateBuilder(const host::Drives& drives) : drives_(drives) {}

  std::size_t lines() const { return lines_; }
  const std::string& text() const { return text_; }

  bool holds(const fs::path& program) const { return seen_.count(key(program)) != 0; }

  void add(const fs::path& program) {
    const std::string dos = drives_.toDos(program);
    // A blank would split the path on the DOS command line; a quote, the list entry.
    if (dos.empty() || dos.find_first_of(" \"") != std::string::npos) return;
    if (!seen_.insert(key(program)).second) return;
    text_ += "\"" + dos + "\"\r\n";
    ++lines_;
  }

 private:
  // /bin/nano and /usr/bin/nano are one program where /bin leads to /usr/bin.
  static std::string key(const fs::path& program) {
    std::error_code error;
    fs::path folder = fs::weakly_canonical(program.parent_path(), error);
    if (error) folder = program.parent_path();
    return (folder / program.filename()).string();
  }

  const host::Drives& drives_;
  std::set<std::string> seen_;
  std::string text_;
  std::size_t lines_ = 0;
};

}  // namespace

std::string templateList(const TemplateSources& sources, const host::Drives& drives) {
  // Relative folders are left out, so what the template holds does not depend on where tv first
  // ran.
  const std::vector<fs::path> folders = searchFolders(sources.searchPath, RelativeFolders::LeftOut);
  TemplateBuilder list(drives);
  for (const std::string& command : sources.preferred) {
    if (list.lines() == kTemplateLines) break;
    if (std::optional<fs::path> program = commandProgram(command, folders)) list.add(*program);
  }
  const std::optional<fs::path> opener = findProgram(kDesktopOpener, folders);
  const std::size_t room = kTemplateLines - (opener && !list.holds(*opener) ? 1 : 0);
  for (std::string_view name : kViewers) {
    if (list.lines() >= room) break;
    if (std::optional<fs::path> program = findProgram(name, folders)) list.add(*program);
  }
  if (opener && list.lines() < kTemplateLines) list.add(*opener);
  return list.text();
}

PrefixOutcome preparePrefix(const fs::path& prefix, const fs::path& programFolder) {
  PrefixOutcome outcome;
  std::error_code error;
  const fs::path driveC = prefix / "drive_c";
  const fs::path devices = prefix / "dosdevices";
  const fs::path home = driveC / "Tavelorn";
  // Nearly every run finds the prefix made: its home folder there answers for drive C and the
  // prefix, and a dosdevices folder there needs no making.
  const bool homeThere = fs::is_directory(home, error);
  outcome.created = !homeThere && !isThere(prefix);
  const fs::file_status devicesStatus = fs::symlink_status(devices, error);
  const bool newDevices = devicesStatus.type() == fs::file_type::not_found;
  std::vector<fs::path> missing;
  if (!homeThere) missing.push_back(driveC);
  if (!fs::is_directory(devicesStatus)) missing.push_back(devices);
  if (!homeThere) missing.push_back(home);
  for (const fs::path& folder : missing) {
    fs::create_directories(folder, error);
    if (error) {
      outcome.error = describe(folder, error);
      return outcome;
    }
  }
  std::string problem = createLink(devices / "c:", "../drive_c");
  // z: is the whole machine; a user who removed it from an existing prefix meant to.
  if (problem.empty() && newDevices) problem = createLink(devices / "z:", "/");
  if (problem.empty()) problem = createFile(home / "TV.Bat", launch::baseForm());
  // The template is the user's to edit; one removed comes back as first use made it.
  if (problem.empty() && !isThere(home / "TD.DAT")) {
    TemplateSources sources;
    const char* path = std::getenv("PATH");
    sources.searchPath = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    for (const char* name : {"VISUAL", "EDITOR", "PAGER"}) {
      if (const char* value = std::getenv(name)) sources.preferred.emplace_back(value);
    }
    const host::Drives drives(prefix);
    problem = createFile(home / "TD.DAT", templateList(sources, drives));
  }
  if (problem.empty()) problem = linkProgram(home / "TvChoose.EXE", programFolder / "tvchoose");
  if (problem.empty()) problem = linkProgram(driveC / "COMMAND.COM", programFolder / "tvshell");
  outcome.error = problem;
  return outcome;
}

}  // namespace tv::app

#include "prefix/prefix.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/home.h"
#include "launch/batch_form.h"
#include "launch/list_fields.h"
#include "os/posix.h"
#include "os/search_path.h"

namespace tv::app {

namespace fs = std::filesystem;
using os::findProgram;
using os::isProgram;
using os::RelativeFolders;
using os::searchFolders;

namespace {

// Programs that open a text file given as their one argument, in the order a user would
// most likely want them offered: editors, with a pager early enough to keep its place.
constexpr std::string_view kViewers[] = {"nano",  "vim",    "less", "vi",  "emacs",
                                         "micro", "mcedit", "joe",  "more"};
// Hands a file to the desktop's own program for its type (a PDF viewer, an image viewer).
constexpr std::string_view kDesktopOpener = "xdg-open";

host::Failure describe(const fs::path& path, const std::error_code& error) {
  return host::Failure{path.string() + ": " + error.message(), error.value()};
}

// The start looks at the prefix's few entries by their paths as text, joined as fs::path's "/"
// would join them: nearly every run finds them all there, and needs no path taken apart.
std::string inFolder(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// Anything there by that name, a dangling link too; an entry that cannot be looked at counts.
bool isThere(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// Creates the file only when no file of that name is there; a file of the user's stays.
host::Status createFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return host::failureOf(path, errno);
  }
  if (!os::writeAll(fd, bytes)) {
    const host::Failure failure = host::failureOf(path, errno);
    ::close(fd);
    ::unlink(path.c_str());
    return failure;
  }
  if (::close(fd) != 0) return host::failureOf(path, errno);
  return {};
}

host::Status createLink(const std::string& link, const fs::path& target) {
  if (isThere(link)) return {};
  std::error_code error;
  fs::create_symlink(target, link, error);
  if (error) return describe(link, error);
  return {};
}

// A link to one of our programs: made when missing, and pointed at `program` when it leads
// nowhere or to another copy of it (a file of that name elsewhere). A regular file stays, and
// so does a link to some other program that is there: both are the user's.
host::Status linkProgram(const std::string& linkText, const std::string& programText) {
  // Nearly every run finds the link leading to the program as tv made it: one read of it tells.
  std::array<char, PATH_MAX> text;  // filled as far as the link's text goes
  const ssize_t length = ::readlink(linkText.c_str(), text.data(), text.size());
  if (length > 0 && static_cast<std::size_t>(length) < text.size() &&
      std::string_view(text.data(), static_cast<std::size_t>(length)) == programText) {
    return {};
  }
  const fs::path link = linkText;
  const fs::path program = programText;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(link, error);
  if (status.type() == fs::file_type::not_found) return createLink(link, program);
  if (!fs::is_symlink(status)) return {};
  const fs::path target = fs::read_symlink(link, error);
  if (error || target == program) return {};
  const bool leadsSomewhere = fs::exists(link, error);
  if (leadsSomewhere) {
    if (fs::equivalent(link, program, error)) return {};
    if (target.filename() != program.filename()) return {};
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
  return {};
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

  bool holds(const fs::path& program) const { return seen_.count(os::programKey(program)) != 0; }

  void add(const fs::path& program) {
    const std::string dos = drives_.toDos(program);
    // A blank would split the path on the DOS command line; a quote, the list entry.
    if (dos.empty() || dos.find(' ') != std::string::npos || !launch::entryMayHold(dos)) return;
    if (!seen_.insert(os::programKey(program)).second) return;
    launch::appendEntryLine(text_, dos);
    ++lines_;
  }

 private:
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

host::Result<PreparedPrefix> preparePrefix(const fs::path& prefix, const fs::path& programFolder) {
  PreparedPrefix outcome;
  std::error_code error;
  const std::string driveC = inFolder(prefix.native(), host::kDriveCFolderName);
  const std::string devices = inFolder(prefix.native(), host::kDevicesFolderName);
  const std::string home = inFolder(driveC, host::kHomeFolderName);
  // Nearly every run finds the prefix made: its home folder there answers for drive C and the
  // prefix, and a dosdevices folder there needs no making.
  struct stat st {};
  const bool homeThere = ::stat(home.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  outcome.created = !homeThere && !isThere(prefix.native());
  const bool devicesFolder = ::lstat(devices.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  const bool newDevices = !devicesFolder && !isThere(devices);
  std::vector<std::string> missing;
  if (!homeThere) missing.push_back(driveC);
  if (!devicesFolder) missing.push_back(devices);
  if (!homeThere) missing.push_back(home);
  for (const std::string& folder : missing) {
    fs::create_directories(folder, error);
    if (error) return describe(folder, error);
  }
  host::Status made = createLink(inFolder(devices, "c:"), fs::path("..") / host::kDriveCFolderName);
  // z: is the whole machine; a user who removed it from an existing prefix meant to.
  if (made && newDevices) made = createLink(inFolder(devices, "z:"), "/");
  if (made) made = createFile(inFolder(home, host::kLaunchBatchName), launch::baseForm());
  // The template is the user's to edit; one removed comes back as first use made it.
  if (made && !isThere(inFolder(home, host::kTemplateListName))) {
    TemplateSources sources;
    const char* path = std::getenv("PATH");
    sources.searchPath = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    for (const char* name : {"VISUAL", "EDITOR", "PAGER"}) {
      if (const char* value = std::getenv(name)) sources.preferred.emplace_back(value);
    }
    const host::Drives drives(prefix);
    made = createFile(inFolder(home, host::kTemplateListName), templateList(sources, drives));
  }
  const std::string& programs = programFolder.native();
  if (made) {
    made = linkProgram(inFolder(home, host::kChooserName), inFolder(programs, "tvchoose"));
  }
  if (made) {
    made = linkProgram(inFolder(driveC, host::kInterpreterName), inFolder(programs, "tvshell"));
  }
  if (!made) return made.failure();
  return outcome;
}

}  // namespace tv::app

#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/mime_types.h"
#include "desktop/places.h"

namespace tv::desktop {

// What a desktop entry's [Desktop Entry] group says, as far as choosing a program goes.
struct DesktopEntry {
  bool application = false;  // Type=Application
  bool hidden = false;
  bool noDisplay = false;
  bool terminal = false;
  std::string tryExec;
  // The Exec line's program and the words it takes before the file, unquoted: empty unless the
  // line is well formed and hands the file over in its last word (%f %F %u %U).
  std::vector<std::string> exec;
  std::vector<std::string> mimeTypes;
  std::vector<std::string> onlyShowIn;
  std::vector<std::string> notShowIn;
};

DesktopEntry parseDesktopEntry(std::string_view text);

// A program a type may be opened with, the words it takes before the file, and whether it
// needs a display.
struct Program {
  std::filesystem::path path;
  bool graphical = false;
  std::vector<std::string> arguments;
};

// The desktop entries of the data dirs by desktop-file id (applications/foo/bar.desktop is
// foo-bar.desktop), the first found for an id winning, and the associations of mimeapps.list.
class Applications {
 public:
  Applications(const Places& places, const MimeTypes& types);

  // The programs for `type`, in the order the associations give them: the user's default,
  // then the associations the lists add and the entries that take the type, less the ones the
  // lists remove. Entries that are hidden, not applications, not for this desktop, whose
  // TryExec or program is not found, or (unless a list names them) NoDisplay, are left out.
  std::vector<Program> programsFor(const std::string& type) const;

 private:
  struct Found {
    std::string id;
    std::size_t dataDir = 0;
    DesktopEntry entry;
  };
  struct AssociationList {
    std::optional<std::size_t> dataDir;  // set for the data dirs' applications folders
    std::map<std::string, std::vector<std::string>> defaults, added, removed;
  };

  std::optional<Program> usable(const DesktopEntry& entry) const;
  const Found* byId(const std::string& id) const;

  const Places& places_;
  std::vector<Found> entries_;  // in id order of finding: data dir by data dir
  std::map<std::string, std::size_t> ids_;
  std::vector<AssociationList> lists_;  // most important first
};

}  // namespace tv::desktop

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop_entries.h"
#include "desktop/mime_types.h"
#include "desktop/places.h"

namespace tv::desktop {

// One mailcap entry, as far as choosing a program goes.
struct MailcapEntry {
  std::string type;           // lower-cased; "text/*" (or "text") takes every text type
  std::string command;        // the view command, escapes resolved
  bool terminal = false;      // needsterminal or copiousoutput
  bool needsDisplay = false;  // test=test -n "$DISPLAY"
  bool otherTest = false;     // a test that is never run here, so the entry is never taken
};

// The entries of a mailcap file's text, continued lines joined, comments left out.
std::vector<MailcapEntry> parseMailcap(std::string_view text);

// The programs of the mailcap files for `type`, file by file and entry by entry. Only a view
// command that is its program and the file ("less %s", "mupdf '%s'") counts: a list holds the
// program alone, and started on the file without its other words ("unzip -l %s") or reading
// it from standard input, it would do something else. Tests are never run: one that asks for
// a display makes a graphical program, any other leaves the entry out.
std::vector<Program> mailcapPrograms(const Places& places, const MimeTypes& types,
                                     const std::string& type);

}  // namespace tv::desktop

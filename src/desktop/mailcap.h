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
  std::string type;            // lower-cased; "text/*" (or "text") takes every text type
  std::string command;         // the view command, escapes resolved
  bool terminal = false;       // needsterminal
  bool copiousOutput = false;  // a filter whose output is for a pager
  bool needsDisplay = false;   // test=test -n "$DISPLAY"
  bool otherTest = false;      // a test that is never run here, so the entry is never taken
};

// The entries of a mailcap file's text, continued lines joined, comments left out.
std::vector<MailcapEntry> parseMailcap(std::string_view text);

// The programs of the mailcap files for `type`, file by file and entry by entry, each with the
// words its view command gives before the file ("w3m -T text/html %s"). A command that names
// the file anywhere but last, reads it from standard input, or holds a word that a command
// tail cannot carry or a shell would change, is left out, and so are copiousoutput filters.
// Tests are never run: one that asks for a display makes a graphical program, any other leaves
// the entry out.
std::vector<Program> mailcapPrograms(const Places& places, const MimeTypes& types,
                                     const std::string& type);

}  // namespace tv::desktop

#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/desktop_entries.h"
#include "desktop/places.h"

namespace tv::desktop {

// What the machine's desktop data offers for a file.
struct Offer {
  std::string type;               // its MIME type; empty when nothing names it
  std::vector<Program> programs;  // in the order to offer them; a program may come twice
};

// The desktop entries' programs (the user's default first) for the file's type, then for the
// types it is a kind of, then mailcap's, likewise; graphical ones only with a display. The type
// is the one its name gives, else the one the first bytes of `content` give, when that is a
// regular file (it is never waited on).
Offer offerFor(const std::string& fileName, const Places& places,
               const std::filesystem::path& content = {});

}  // namespace tv::desktop

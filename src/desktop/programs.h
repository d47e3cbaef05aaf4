#pragma once

#include <string>
#include <vector>

#include "desktop/desktop_entries.h"
#include "desktop/places.h"

namespace tv::desktop {

// What the machine's desktop data offers for a file by its name.
struct Offer {
  std::string type;               // its MIME type; empty when no pattern names it
  std::vector<Program> programs;  // in the order to offer them; a program may come twice
};

// The desktop entries' programs (the user's default first) for the file's type, then for the
// types it is a kind of, then mailcap's, likewise; graphical ones only with a display.
Offer offerFor(const std::string& fileName, const Places& places);

}  // namespace tv::desktop

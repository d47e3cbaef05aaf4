#pragma once

#include <string>

#include "terminal/terminal_renderer.h"

// The terminal as its terminfo description and the locale tell it: what the device sends for
// each capability, and the strings its renderer works with.
namespace tv::host {

// Loads $TERM's description. Empty when the device can use it; else what the user is told (a
// terminal the database does not know, or one that cannot place its cursor), and nothing stays
// loaded.
std::string loadDescription();

// A capability of the loaded description as it goes to the terminal, its padding left out;
// empty when the terminal has none.
std::string expandedCapability(const char* name);
std::string withParameters(const char* name, int first, int second = 0);

// Whether the locale the environment names for characters (LC_ALL, LC_CTYPE, LANG) is UTF-8;
// this process's own locale is left as it is.
bool localeWritesUtf8();

// What the device makes of the loaded description; the renderer's strings go straight into the
// device's fresh renderer.
struct Description {
  bool sixteenColours = false;
  bool unicode = true;
};
Description describe(TerminalRenderer& renderer);

}  // namespace tv::host

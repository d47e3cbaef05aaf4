#pragma once

#include <string_view>

namespace tv::host {

// The description of $TERM from the terminfo database, found where ncurses finds it and read as
// term(5) lays it out. Loading it replaces the one loaded before; false when $TERM names no
// terminal the database knows.
//
// ncurses's own loading costs about a tenth of a millisecond of every start, most of it in
// converting the whole entry for interfaces this program does not use; its parameter expansion
// (tiparm) needs no loaded terminal and is still used.
bool loadTerminfo();
void unloadTerminfo();

// A standard capability of the loaded description, as tigetstr, tigetnum and tigetflag answer:
// nullptr for a string it lacks or cancels; -1 for a number it lacks, -2 for a name that is not
// a numeric capability; 1, 0, or -1 for a name that is not a boolean one.
const char* terminfoString(std::string_view name);
int terminfoNumber(std::string_view name);
int terminfoFlag(std::string_view name);

}  // namespace tv::host

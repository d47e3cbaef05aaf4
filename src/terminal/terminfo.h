#pragma once

namespace tv::host {

// The description of $TERM from the terminfo database, for tigetstr() and the like. Loading it
// replaces the one loaded before; false when $TERM names no terminal the database knows.
bool loadTerminfo(int fd);
void unloadTerminfo();

}  // namespace tv::host

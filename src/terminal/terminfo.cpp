// term.h names every capability as a macro; kept to this file, away from ordinary names.
#include "terminal/terminfo.h"

#include <curses.h>
#include <term.h>

namespace tv::host {

bool loadTerminfo(int fd) {
  unloadTerminfo();
  int error = 0;
  return ::setupterm(nullptr, fd, &error) == OK;
}

void unloadTerminfo() {
  if (cur_term != nullptr) ::del_curterm(cur_term);
  cur_term = nullptr;
}

}  // namespace tv::host

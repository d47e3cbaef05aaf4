#pragma once

#include <string>

namespace tv::detail {

// The line editor behind readLine: takes keys until Enter and returns the line, drawing it from
// the cursor on. Ctrl-C ends the program with *Break*.
std::string editLine();

}  // namespace tv::detail

#pragma once

#include <string_view>

namespace tv {

// Runs the line through the command interpreter named by COMSPEC ("\COMMAND.COM" without it),
// as "/C line", and waits for it; what it writes appears on the screen from the cursor on.
void runCommand(std::string_view commandLine);

}  // namespace tv

#pragma once

namespace tv::app {

// Hands the console a command runner that carries out, inside this process, the command lines
// meant for the interpreter built beside this program (when COMSPEC names it), as that
// interpreter would: no process start for the chooser's template copy.
void runOwnInterpreterInProcess();

}  // namespace tv::app

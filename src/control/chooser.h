#pragma once

namespace tv {

// One whole run of the chooser on the attached device: start-up, the main key loop and the exit
// sequence. Ends the program.
[[noreturn]] void runChooser();

}  // namespace tv

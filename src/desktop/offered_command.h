#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_entries.h"
#include "desktop/places.h"

namespace tv::desktop {

// The program a command that takes the file last may be offered as: `words` are its program and
// the words before the file. The program is what the finder finds for the first word; every
// other word is kept as written, and must be one that a command tail hands on as it stands.
// Nothing for a command that cannot be carried so, nor for one that would run the file as a
// script or wraps a script (`sh -c "..."`, `python3 %f`). `env`'s assignments pass, and the
// program it starts must be found and is held to the same rule.
std::optional<Program> offeredProgram(const std::vector<std::string>& words, const Places& places,
                                      bool graphical);

}  // namespace tv::desktop

#pragma once

#include <string>
#include <string_view>

namespace tv {

// The seven list rows with the highlight, the scroll track and thumb, and the Launch and Into
// fields. Takes the highlighted entry over as the program path on the way, for the Into field.
void drawList();

// The text shown for a value in a field `width` columns wide: the value itself when it fits;
// otherwise its start, "..." and its end, exactly `width` long, so that the program's or file's
// own name at the end stays in sight.
std::string fitToField(std::string_view value, int width);

}  // namespace tv

#pragma once

#include <string>
#include <string_view>

namespace tv::launch {

// The list a target uses: the extension of its file-name part (after the last "\" or ":"), so
// that a dot in a folder name cannot reach the list file's path (C:\MY.DIR\README uses README),
// upper-cased; "___" when there is none to take (NOTES., C:\TEXT\).
std::string listNameOf(std::string_view target);

}  // namespace tv::launch

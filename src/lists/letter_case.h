#pragma once

#include <string>
#include <string_view>

namespace tv {

// Program paths and command letters are compared with only a to z folded; the accented letters
// of code page 437 must match exactly.
inline std::string upperCased(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return result;
}

}  // namespace tv

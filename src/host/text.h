#pragma once

#include <string>
#include <string_view>

namespace tv::host {

// DOS folds only a to z: the accented letters of code page 437, and every byte of a host name
// that is not ASCII, must match exactly.
constexpr char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string upperCased(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upperAscii(c);
  return result;
}

constexpr bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

// Whether a name (or a path ending in one) names a batch file: it ends in ".BAT", in any case.
constexpr bool isBatchName(std::string_view name) {
  return name.size() >= 4 && sameIgnoringCase(name.substr(name.size() - 4), ".BAT");
}

}  // namespace tv::host

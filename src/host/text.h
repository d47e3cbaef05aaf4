#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The parts of a list between separators, in order, the empty ones too (a list of folders gives
// those a meaning of its own): "a::b" is "a", "" and "b", and "" is one empty part.
inline std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Whether a command tail hands a word on as written, alone: no blank, quote, backslash (a list
// entry splits at its last one), %, redirection or pipe, control character or byte past ASCII.
constexpr bool plainTailWord(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte >= 127) return false;
    if (std::string_view("\"'\\%<>|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

// Whether a line holds a control character other than a tab.
constexpr bool holdsControlCharacter(std::string_view line) {
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < ' ' && c != '\t') || byte == 127) return true;
  }
  return false;
}

// The value of one hexadecimal digit, either case; -1 when `c` is none.
constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with each %XX replaced by its byte; nothing when a % is not followed by two
// hexadecimal digits (file URIs and the host-name map escape bytes alike).
inline std::optional<std::string> percentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

}  // namespace tv::host

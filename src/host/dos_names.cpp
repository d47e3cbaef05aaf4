#include "host/dos_names.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "host/text.h"

namespace tv::host {

namespace {

bool carriableChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 32 && byte < 127 && !isForbiddenDosCharacter(c);
}

// The characters of an alias before its "~": up to six carriable characters of the part of the
// name before its last dot, upper-cased; "_" when there are none.
std::string_view aliasStem(std::string_view hostName, std::array<char, 6>& room) {
  const std::string_view base = hostName.substr(0, hostName.rfind('.'));
  std::size_t length = 0;
  for (char c : base) {
    if (length == room.size()) break;
    if (carriableChar(c) && c != '.') room[length++] = upperAscii(c);
  }
  if (length == 0) return "_";
  return {room.data(), length};
}

}  // namespace

bool validDosComponent(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 32 || isForbiddenDosCharacter(c);
  });
}

bool carriableName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), carriableChar);
}

std::string dosAlias(std::string_view hostName) {
  constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  const std::size_t lastDot = hostName.rfind('.');
  const std::string_view extension =
      lastDot == std::string_view::npos ? std::string_view() : hostName.substr(lastDot + 1);
  std::array<char, 6> room{};
  std::string alias(aliasStem(hostName, room));
  alias += '~';
  // FNV-1a, 32 bits, over the name's bytes exactly as they stand on disk.
  std::uint32_t hash = 2166136261u;
  for (char c : hostName) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  for (int digit = 5; digit >= 0; --digit) alias += kDigits[(hash >> (5 * digit)) & 31];
  alias += '.';
  if (carriableName(extension)) alias += upperCased(extension);
  return alias;
}

bool hasAlias(std::string_view hostName, std::string_view alias) {
  const std::string_view base = hostName.substr(0, hostName.rfind('.'));
  std::size_t length = 0;
  for (const char c : base) {
    if (length == 6) break;
    if (!carriableChar(c) || c == '.') continue;
    if (length >= alias.size() || alias[length] != upperAscii(c)) return false;
    ++length;
  }
  if (length == 0) {
    if (alias.empty() || alias[0] != '_') return false;
    length = 1;
  }
  if (alias.size() <= length || alias[length] != '~') return false;
  return dosAlias(hostName) == alias;
}

}  // namespace tv::host

#include "host/host_names.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "host/drives.h"
#include "host/text.h"

namespace tv::host {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr std::string_view kRunOnlyVariables[] = {kHostNamesVariable, kRunDrivesVariable,
                                                  kRunBatchVariable};

void appendEscaped(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 32 && byte < 127 && c != '%' && c != ';' && c != '=') {
      out += c;
    } else {
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 15];
    }
  }
}

// Whether `escaped` unescapes to `word` as DOS compares names; false where its escapes are not
// well formed, as decodeHostNames would leave the piece out.
bool unescapesTo(std::string_view escaped, std::string_view word) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < escaped.size(); ++i, ++at) {
    char c = escaped[i];
    if (c == '%') {
      if (i + 2 >= escaped.size()) return false;
      const int high = hexValue(escaped[i + 1]);
      const int low = hexValue(escaped[i + 2]);
      if (high < 0 || low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (at >= word.size() || upperAscii(c) != upperAscii(word[at])) return false;
  }
  return at == word.size();
}

}  // namespace

std::string encodeHostNames(const std::vector<HostName>& names) {
  std::string text;
  for (const HostName& name : names) {
    if (!text.empty()) text += ';';
    appendEscaped(text, name.dosWord);
    text += '=';
    appendEscaped(text, name.hostPath);
  }
  return text;
}

std::vector<HostName> decodeHostNames(std::string_view text) {
  std::vector<HostName> names;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(';'), text.size());
    const std::string_view piece = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    std::optional<std::string> word = percentDecoded(piece.substr(0, equals));
    std::optional<std::string> path = percentDecoded(piece.substr(equals + 1));
    if (!word || !path || word->empty() || path->empty()) continue;
    names.push_back({std::move(*word), std::move(*path)});
  }
  return names;
}

bool isRunOnlyVariable(std::string_view entry) {
  return std::any_of(
      std::begin(kRunOnlyVariables), std::end(kRunOnlyVariables), [&](std::string_view name) {
        return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
      });
}

std::optional<std::string> mappedHostPath(std::string_view word) {
  const char* variable = std::getenv(kHostNamesVariable.data());
  if (variable == nullptr || *variable == '\0' || word.empty()) return std::nullopt;
  // Asked for every DOS path a run turns into a host one: each word is compared where it
  // stands, and only the path that answers is decoded.
  std::string_view text = variable;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(';'), text.size());
    const std::string_view piece = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos || !unescapesTo(piece.substr(0, equals), word)) continue;
    std::optional<std::string> path = percentDecoded(piece.substr(equals + 1));
    if (path && !path->empty()) return path;
  }
  return std::nullopt;
}

}  // namespace tv::host

#include "host/file_uri.h"

#include <algorithm>
#include <optional>

#include "host/text.h"

namespace tv::host {

namespace {

// The scheme of a URL ("https" of "https://..."), as RFC 3986 spells one; empty when the word
// does not start with one. A single letter is a drive, not a scheme.
std::string_view schemeOf(std::string_view word) {
  const std::size_t colon = word.find(':');
  if (colon == std::string_view::npos || colon < 2) return {};
  const std::string_view scheme = word.substr(0, colon);
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(scheme.front())) return {};
  for (const char c : scheme) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return scheme;
}

bool isOpaqueScheme(std::string_view scheme) {
  static constexpr std::string_view kSchemes[] = {"mailto",     "news",   "tel",   "urn", "data",
                                                  "magnet",     "sms",    "about", "sip", "xmpp",
                                                  "javascript", "callto", "geo",   "irc"};
  return std::any_of(std::begin(kSchemes), std::end(kSchemes),
                     [&](std::string_view known) { return sameIgnoringCase(known, scheme); });
}

}  // namespace

UrlWord readUrlWord(std::string_view word) {
  const std::string_view scheme = schemeOf(word);
  if (scheme.empty()) return {};
  const std::string_view rest = word.substr(scheme.size() + 1);
  if (!sameIgnoringCase(scheme, "file")) {
    if (rest.starts_with("//") || isOpaqueScheme(scheme)) {
      return {UrlWord::Kind::Refused, "",
              std::string(word) + " is a URL, not a file: tv opens files of this machine only"};
    }
    return {};
  }
  std::string_view path = rest;
  if (rest.starts_with("//")) {
    const std::size_t slash = rest.find('/', 2);
    const std::string_view host =
        rest.substr(2, slash == std::string_view::npos ? slash : slash - 2);
    if (!host.empty() && !sameIgnoringCase(host, "localhost")) {
      return {
          UrlWord::Kind::Refused, "",
          std::string(word) + " names a file on " + std::string(host) + ", not on this machine"};
    }
    path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  const std::optional<std::string> decoded = percentDecoded(path);
  if (!path.starts_with('/') || !decoded || decoded->find('\0') != std::string::npos) {
    return {UrlWord::Kind::Refused, "", std::string(word) + " is not a file URI that names a file"};
  }
  return {UrlWord::Kind::File, *decoded, ""};
}

}  // namespace tv::host

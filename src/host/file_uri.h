#pragma once

#include <string>
#include <string_view>

namespace tv::host {

// What a command-line word that may be a URL stands for.
struct UrlWord {
  enum class Kind {
    NotUrl,   // a path, to be taken as it stands
    File,     // a file: URI for this machine; `path` is the file it names
    Refused,  // any other URL, or a file: URI that names no file here; `reason` says why
  };
  Kind kind = Kind::NotUrl;
  std::string path;
  std::string reason;
};

// A file: URI ("file:///home/you/a%20b.txt", "file://localhost/...", "file:/...") is the path it
// names, percent-decoded up to a query or fragment; one for another host, one that does not
// decode, or one naming a NUL is refused. Any other "scheme://..." and the usual schemes
// without a "//" (mailto:, news:, tel:, ...) are URLs that name no file here. Anything else is
// no URL. Whether the word names an existing path is for the caller to ask first.
UrlWord readUrlWord(std::string_view word);

}  // namespace tv::host

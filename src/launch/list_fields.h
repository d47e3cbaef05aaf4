#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The list file's format, as the chooser's loader reads it and its save writes it, for every
// reader and writer of a list.
namespace tv::launch {

// A Ctrl-Z ends the list's data, as the physical end does.
inline constexpr char kCtrlZ = 26;

// The loader stops once it holds this many entries; the rest of the file is never launched.
inline constexpr std::size_t kListEntries = 99;

// Whether the loader takes a field it read as an entry: one that starts with a blank (only a
// quoted field can) is read and skipped.
constexpr bool takenAsEntry(std::string_view field) { return field.empty() || field[0] != ' '; }

// Takes entries as the loader does: every field taken, an empty one too, until it holds
// kListEntries; nothing past the last one taken is read. `nextField` gives the next field, or
// something false (nothing, a null pointer) at the end of the data; `take` gets each entry.
template <class NextField, class Take>
void takeEntries(NextField&& nextField, Take&& take) {
  for (std::size_t taken = 0; taken < kListEntries;) {
    const auto field = nextField();
    if (!field) return;
    if (!takenAsEntry(*field)) continue;
    take(*field);
    ++taken;
  }
}

// Whether a text can be an entry of a list: one with a double quote would be split, or cut,
// when the list is read back.
constexpr bool entryMayHold(std::string_view text) {
  return text.find('"') == std::string_view::npos;
}

// Adds the line that holds `entry` to `text`, as every list is written: quoted, with a DOS line
// end. `entry` is one entryMayHold allows.
inline void appendEntryLine(std::string& text, std::string_view entry) {
  text += '"';
  text += entry;
  text += "\"\r\n";
}

// Reads fields from a Source, which gives the byte `ahead` places on from its position through
// peekAt (-1 past the end of the data) and moves on one byte with advance; runBefore(stop) gives
// the bytes from its position up to a `stop` or the end of the data (some of them at least, none
// only there) and skip moves on over them. A field longer than
// `limit` is cut to it and `cut` set, so that fields can be looked at without holding one of
// any length.
template <class Source>
struct FieldCursor {
  Source& source;
  std::size_t limit = std::string::npos;
  bool cut = false;

  bool atEnd() { return source.peekAt(0) < 0; }
  char peek() { return static_cast<char>(source.peekAt(0)); }
  // Whether the byte after the current one is `c`.
  bool nextIs(char c) { return source.peekAt(1) == static_cast<unsigned char>(c); }

  // Keeps `bytes` but their NULs in the field, up to the limit.
  void keepRun(std::string& value, std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t nul = bytes.find('\0');
      const std::string_view part = bytes.substr(0, nul);
      const std::size_t room = value.size() < limit ? limit - value.size() : 0;
      if (part.size() > room) cut = true;
      value.append(part.substr(0, room));
      if (nul == std::string_view::npos) break;
      bytes.remove_prefix(nul + 1);
    }
  }

  void skipBlanks() {
    // NUL bytes are dropped wherever they stand, so they vanish among blanks too.
    while (!atEnd() && (peek() == ' ' || peek() == '\0')) source.advance();
  }

  void consumeLineEnd() {
    source.advance();  // the CR
    if (!atEnd() && peek() == '\n') source.advance();
  }

  std::string readQuoted() {
    std::string value;
    source.advance();  // the opening quote
    for (std::string_view part; !(part = source.runBefore('"')).empty();) {
      keepRun(value, part);
      source.skip(part.size());
    }
    if (atEnd()) return value;  // the end of the file closes the quotes
    source.advance();
    skipBlanks();
    if (atEnd()) return value;
    if (peek() == ',') {
      source.advance();
    } else if (peek() == '\r') {
      consumeLineEnd();
    } else if (peek() == '\n' && !nextIs('\r')) {
      source.advance();  // a Unix line end
    }
    return value;
  }

  std::string readPlain() {
    std::string value;
    while (!atEnd()) {
      const char c = peek();
      if (c == ',') {
        source.advance();
        break;
      }
      if (c == '\r') {
        consumeLineEnd();
        break;
      }
      if (c == '\n') {
        // An LF alone ends the line, as a Unix editor writes it; with a CR right after it, it
        // ends nothing and both go.
        const bool endsNothing = nextIs('\r');
        source.advance();
        if (!endsNothing) break;
        source.advance();
        continue;
      }
      source.advance();
      if (c == '\0') continue;
      // Blanks and tabs before the field go; only blanks go at its end.
      if (value.empty() && (c == ' ' || c == '\t')) continue;
      if (value.size() < limit) {
        value += c;
      } else if (c != ' ') {
        cut = true;
      }
    }
    const std::size_t last = value.find_last_not_of(' ');
    value.resize(last == std::string::npos ? 0 : last + 1);
    return value;
  }

  // The next field; nothing when only blanks are left.
  std::optional<std::string> next() {
    cut = false;
    skipBlanks();
    if (atEnd()) return std::nullopt;
    return peek() == '"' ? readQuoted() : readPlain();
  }
};

// List text held in memory.
struct MemorySource {
  std::string_view data;
  std::size_t pos = 0;

  int peekAt(std::size_t ahead) const {
    return pos + ahead < data.size() ? static_cast<unsigned char>(data[pos + ahead]) : -1;
  }
  void advance() { ++pos; }
  std::string_view runBefore(char stop) const {
    const std::string_view rest = data.substr(pos);
    return rest.substr(0, rest.find(stop));
  }
  void skip(std::size_t count) { pos += count; }
};

// The fields of list text held in memory, read one by one up to its end (a Ctrl-Z ends it too);
// blanks alone at the end make no field.
std::vector<std::string> fieldsOf(std::string_view bytes);

}  // namespace tv::launch

#include "terminal/terminal_description.h"

#include <curses.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/cell_buffer.h"
#include "terminal/terminal_device.h"
#include "terminal/terminfo.h"

namespace tv::host {

namespace {

// A capability's bytes as they go to the terminal: its delays ("$<2>", "$<5*/>") left out, as
// no terminal on a pseudo-terminal or a console needs padding.
std::string expanded(const char* value) {
  std::string bytes;
  if (value == nullptr) return bytes;
  for (const char* at = value; *at != '\0'; ++at) {
    if (at[0] == '$' && at[1] == '<') {
      const char* end = at + 2;
      while (std::isdigit(static_cast<unsigned char>(*end)) || *end == '.' || *end == '*' ||
             *end == '/') {
        ++end;
      }
      if (*end == '>' && end > at + 2) {
        at = end;
        continue;
      }
    }
    bytes += *at;
  }
  return bytes;
}

}  // namespace

std::string expandedCapability(const char* name) { return expanded(terminfoString(name)); }
std::string withParameters(const char* name, int first, int second) {
  const char* value = terminfoString(name);
  if (value == nullptr) return "";
  return expanded(::tiparm(value, first, second));
}

namespace {

// Sixteen colours where the terminal has them, else eight with bold for the bright ones, and
// without colours bold and reverse.
bool hasColours() {
  return terminfoNumber("colors") > 0 && terminfoNumber("pairs") > 0 &&
         terminfoString("setaf") != nullptr && terminfoString("setab") != nullptr;
}
bool hasSixteenColours() {
  return hasColours() && terminfoNumber("colors") >= 16 && terminfoNumber("pairs") >= 1 + 8 * 16;
}

// The terminal's character for each VT100 alternate-set letter, from its acsc pairs; NUL for
// the letters it has none for, and for all of them where it cannot switch to that set.
std::array<char, 128> alternateCharacters() {
  std::array<char, 128> map{};
  if (terminfoString("smacs") == nullptr) return map;
  if (const char* pairs = terminfoString("acsc"); pairs != nullptr) {
    for (; pairs[0] != '\0' && pairs[1] != '\0'; pairs += 2) {
      const auto letter = static_cast<unsigned char>(pairs[0]);
      if (letter < map.size()) map[letter] = pairs[1];
    }
  }
  return map;
}

// "\e[<lead><number>m", put together where it stands.
std::string sgrString(std::string_view lead, int number) {
  std::array<char, 16> bytes{'\x1b', '['};
  char* end = std::copy(lead.begin(), lead.end(), bytes.data() + 2);
  end = std::to_chars(end, bytes.data() + bytes.size() - 1, number).ptr;
  *end++ = 'm';
  return std::string(bytes.data(), end);
}

// setaf or setab for one colour. The two templates nearly every terminal has are expanded here
// as terminfo would expand them; any other goes through terminfo.
std::string colourString(const char* name, const char* value, int colour) {
  if (value == nullptr) return "";
  const bool foreground = std::string_view(name) == "setaf";
  const std::string_view spelled = value;
  if (spelled == (foreground ? "\x1b[3%p1%dm" : "\x1b[4%p1%dm")) {
    return sgrString(foreground ? "3" : "4", colour);
  }
  if (spelled == (foreground
                      ? "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m"
                      : "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m")) {
    if (colour < 8) return sgrString(foreground ? "3" : "4", colour);
    if (colour < 16) return sgrString(foreground ? "9" : "10", colour - 8);
    return sgrString(foreground ? "38;5;" : "48;5;", colour);
  }
  return withParameters(name, colour);
}

// What the renderer needs of the terminal, from its terminfo description.
void terminalStrings(bool unicode, bool sixteen, TerminalStrings& strings) {
  strings.clear = expandedCapability("clear");
  strings.sgr0 = expandedCapability("sgr0");
  strings.bold = expandedCapability("bold");
  strings.reverse = expandedCapability("rev");
  strings.smacs = expandedCapability("smacs");
  strings.rmacs = expandedCapability("rmacs");
  strings.civis = expandedCapability("civis");
  strings.cnorm = expandedCapability("cnorm");
  const bool colours = hasColours();
  const std::array<char, 128> alternateSet = alternateCharacters();
  bool ansi = strings.bold == "\x1b[1m" && strings.reverse == "\x1b[7m";
  const char* setaf = terminfoString("setaf");
  const char* setab = terminfoString("setab");
  for (int colour = 0; colour < 16; ++colour) {
    const auto at = static_cast<std::size_t>(colour);
    if (colour < (sixteen ? 16 : 8)) strings.setaf[at] = colourString("setaf", setaf, colour);
    if (colour < 8) strings.setab[at] = colourString("setab", setab, colour);
    if (!colours) continue;
    if (colour < (sixteen ? 16 : 8)) {
      ansi = ansi && strings.setaf[at] == sgrString("", colour < 8 ? 30 + colour : 82 + colour);
    }
    if (colour < 8) ansi = ansi && strings.setab[at] == sgrString("4", colour);
  }
  // A reset that also selects the normal character set is still the ANSI one: the renderer
  // keeps track of the character set itself.
  static const std::array<std::string_view, 6> kResets = {
      "\x1b[m", "\x1b[0m", "\x1b(B\x1b[m", "\x1b(B\x1b[0m", "\x1b[m\x0f", "\x1b[0m\x0f"};
  strings.ansiAttributes =
      ansi && std::find(kResets.begin(), kResets.end(), strings.sgr0) != kResets.end();
  // Spelled as nearly every terminal spells them, the moves are known without expanding them.
  const auto spelled = [](const char* name, std::string_view standard) {
    const char* value = terminfoString(name);
    return value != nullptr && value == standard;
  };
  strings.ansiMoves =
      (spelled("cup", "\x1b[%i%p1%d;%p2%dH") || withParameters("cup", 4, 9) == "\x1b[5;10H") &&
      (spelled("cuf", "\x1b[%p1%dC") || withParameters("cuf", 7) == "\x1b[7C") &&
      (spelled("ech", "\x1b[%p1%dX") || withParameters("ech", 7) == "\x1b[7X");
  strings.moveTo = [](int row, int column) { return withParameters("cup", row, column); };
  strings.forward = [](int count) { return withParameters("cuf", count); };
  strings.erase = [](int count) { return withParameters("ech", count); };
  strings.backgroundColourErase = terminfoFlag("bce") > 0;
  strings.wrapsLate = terminfoFlag("am") <= 0 || terminfoFlag("xenl") > 0;
  for (int code = 0; code < 256; ++code) {
    const auto at = static_cast<std::size_t>(code);
    const auto byte = static_cast<std::uint8_t>(code);
    const std::uint8_t attr = byte;
    if (colours) {
      const TerminalColour colour = terminalColourOf(attr, sixteen);
      strings.look[at] = CellLook{colour.foreground, colour.background, colour.bold, false};
    } else {
      strings.look[at] = CellLook{-1, -1, foregroundOf(attr) >= 8, backgroundOf(attr) == 7};
    }
    if (unicode) {
      strings.text[at] = Glyph(cp437Glyph(byte));
      continue;
    }
    // Lines, blocks and arrows from the terminal's alternate character set; where terminfo
    // names none, an ASCII stand-in.
    const std::string_view letters = acsLettersOf(byte);
    const auto had = std::find_if(letters.begin(), letters.end(), [&](char letter) {
      return alternateSet[static_cast<unsigned char>(letter)] != '\0';
    });
    if (had != letters.end()) {
      strings.text[at] =
          Glyph(std::string_view(&alternateSet[static_cast<unsigned char>(*had)], 1));
      strings.alternate[at] = true;
    } else {
      const char standIn = asciiStandInOf(byte);
      strings.text[at] = Glyph(std::string_view(&standIn, 1));
    }
  }
}

// The locale the environment names for characters, as setlocale would pick it.
std::string_view characterLocaleName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

bool localeWritesUtf8() {
  // A name that spells its codeset is taken at its word, as terminal multiplexers take it, even
  // where that locale is not installed: loading it costs more than the rest of the description.
  const std::string_view name = characterLocaleName();
  if (name == "C" || name == "POSIX") return false;
  if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
    const std::string_view codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
    std::string plain;
    for (const char c : codeset) {
      if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
        plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    return plain == "utf8";
  }
  const locale_t named = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (named == static_cast<locale_t>(nullptr)) return false;
  // For this thread only; nl_langinfo_l() answers for the C locale in a static program.
  const locale_t before = ::uselocale(named);
  const char* codeset = ::nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  ::uselocale(before);
  ::freelocale(named);
  return utf8;
}

std::string loadDescription() {
  const char* term = std::getenv("TERM");
  const std::string named =
      std::string("(TERM is ") + (term != nullptr && *term != '\0' ? term : "not set") + ")";
  if (!loadTerminfo()) {
    return std::string(chooserName()) + " needs a terminal it knows " + named;
  }
  // Without cursor addressing every picture would be a run of wrapped lines.
  if (terminfoString("cup") == nullptr) {
    unloadTerminfo();
    return std::string(chooserName()) + " needs a terminal that can place its cursor " + named;
  }
  return "";
}

Description describe(TerminalRenderer& renderer) {
  Description description;
  description.unicode = localeWritesUtf8();
  description.sixteenColours = hasSixteenColours();
  TerminalStrings strings;
  terminalStrings(description.unicode, description.sixteenColours, strings);
  renderer.adopt(std::move(strings));
  return description;
}

}  // namespace tv::host

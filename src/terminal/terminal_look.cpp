// How the terminal shows a cell: colours, glyphs and their stand-ins, and the few settings read
// from the environment. Pure functions, kept apart from the device that uses them.
#include <curses.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/cell_buffer.h"
#include "host/host_names.h"
#include "host/keys.h"
#include "terminal/terminal_device.h"

namespace tv::host {

// Only bits 0 to 2 index the table, so the index stays within 0 to 7 for any argument; bit 3 then
// adds 8 for the bright half. Bright blue, 9, looks up entry 1 (COLOR_BLUE, 4) and comes out as
// 12.
short cursesColourOf(int pcColour) {
  // PC order: black, blue, green, cyan, red, magenta, brown, light grey.
  static constexpr std::array<short, 8> kCurses = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                                   COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                                   COLOR_YELLOW, COLOR_WHITE};
  const short base = kCurses[static_cast<std::size_t>(pcColour & 7)];
  return static_cast<short>((pcColour & 8) != 0 ? base + 8 : base);
}

// Foreground 14 becomes 11 without bold on a 16-colour terminal; on an 8-colour one it is cut to
// 6, which gives 3, and bold carries the lost brightness.
TerminalColour terminalColourOf(std::uint8_t attr, bool sixteenColours) {
  const int foreground = foregroundOf(attr);
  TerminalColour colour;
  colour.background = cursesColourOf(backgroundOf(attr));
  if (sixteenColours) {
    colour.foreground = cursesColourOf(foreground);
  } else {
    colour.foreground = cursesColourOf(foreground & 7);
    colour.bold = foreground >= 8;
  }
  return colour;
}

char asciiStandInOf(std::uint8_t code) {
  if (code >= 32 && code < 127) return static_cast<char>(code);
  switch (code) {
    case 179:
    case 186:
      return '|';
    case 196:
      return '-';
    case 205:
      return '=';
    case 176:
    case 177:
    case 178:
    case 219:
    case 220:
    case 221:
    case 222:
    case 223:
      return '#';
    case 24:
    case 30:
      return '^';
    case 25:
    case 31:
      return 'v';
    case 26:
    case 16:
      return '>';
    case 27:
    case 17:
      return '<';
    case 0:
    case 255:
      return ' ';
    default:
      break;
  }
  if (code >= 180 && code <= 218) return '+';  // the corners and joints of single and double boxes
  return '?';
}

std::string_view acsLettersOf(std::uint8_t code) {
  // The set has single lines only. A double one drawn so would look like the single lines beside
  // it (the scroll bar's thumb, ╞═╡, like the ends of its track): it takes the checkerboard, and
  // where the terminal has none, its ASCII stand-in ('=' for ═).
  if ((code >= 181 && code <= 190) || (code >= 198 && code <= 216)) return "a";
  switch (code) {
    case 179:
      return "x";
    case 196:
      return "q";
    case 218:
      return "l";
    case 191:
      return "k";
    case 192:
      return "m";
    case 217:
      return "j";
    case 195:
      return "t";
    case 180:
      return "u";
    case 194:
      return "w";
    case 193:
      return "v";
    case 197:
      return "n";
    // The half blocks of the shadows have no character of their own: the whole block, else the
    // checkerboard (xterm's set has no block).
    case 219:
    case 220:
    case 221:
    case 222:
    case 223:
      return "0a";
    case 176:
    case 177:
    case 178:
      return "a0";
    case 24:
    case 30:
      return "-";
    case 25:
    case 31:
      return ".";
    case 26:
    case 16:
      return "+";
    case 27:
    case 17:
      return ",";
    default:
      return "";
  }
}

std::chrono::milliseconds escapeDelay(const char* escdelay) {
  if (escdelay != nullptr && *escdelay != '\0') {
    int value = 0;
    const char* end = escdelay + std::strlen(escdelay);
    auto [ptr, ec] = std::from_chars(escdelay, end, value);
    // The number must fill the whole string: "50" gives 50 ms, but "50ms", "-5" and a value too
    // large for an int fall back to 25. Zero is accepted.
    if (ec == std::errc() && ptr == end && value >= 0) return std::chrono::milliseconds(value);
  }
  return std::chrono::milliseconds(25);
}

// pollKey discards the keys refused here; they are not kept for when the terminal grows.
bool passesWhileTooSmall(std::string_view keyCode) {
  return keyCode == keys::kEsc || keyCode == keys::kCtrlC;
}

std::string_view chooserName() {
  // Only presence counts: a variable set to an empty value still gives "tv".
  return std::getenv(std::string(kHostNamesVariable).c_str()) != nullptr ? "tv" : "tvchoose";
}

std::string terminalProblem(bool isTerminal, int columns, int rows) {
  const std::string name(chooserName());
  if (!isTerminal) return name + " needs a terminal";
  // One row short is accepted, since fitToTerminal then just clips the bottom row: 80x24 passes,
  // 79x25 does not.
  if (columns >= kScreenColumns && rows >= kScreenRows - 1) return "";
  return name + " needs a terminal of at least 80 columns and 24 rows (this one has " +
         std::to_string(columns) + "x" + std::to_string(rows) + ")";
}

}  // namespace tv::host

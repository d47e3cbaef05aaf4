#include "terminal/input_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/keys.h"

namespace tv::host {
namespace {

std::string show(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      out += "<" + std::to_string(c) + ">";
    }
  }
  return out;
}

std::string showKeys(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& key : keys) out += "[" + show(key) + "]";
  return out;
}

struct Decoded {
  std::vector<std::string> keys;
  std::vector<MouseReport> mouse;
  bool waiting = false;
};

// Feeds the bytes; `pause` marks where the Esc delay runs out before the next byte.
Decoded decode(const std::string& bytes, char pause = '\0', bool pauseAtEnd = false) {
  InputDecoder decoder;
  for (char c : bytes) {
    if (pause != '\0' && c == pause) {
      decoder.timeOut();
      continue;
    }
    decoder.add(static_cast<std::uint8_t>(c));
  }
  if (pauseAtEnd) decoder.timeOut();
  Decoded out;
  out.waiting = decoder.waiting();
  while (decoder.hasKey()) out.keys.push_back(decoder.takeKey());
  while (decoder.hasMouse()) out.mouse.push_back(decoder.takeMouse());
  return out;
}

struct KeyCase {
  std::string bytes;
  std::vector<std::string> keys;
};

TEST(InputDecoder, TurnsTerminalBytesIntoPcKeys) {
  const std::string esc = "\x1b";
  const std::vector<KeyCase> cases = {
      {"a", {"a"}},
      {"oO", {"o", "O"}},  // a lower-case letter stays lower case
      {"\r", {keys::kEnter}},
      {"\n", {keys::kEnter}},
      {"\x7f", {keys::kBackspace}},
      {"\x08", {keys::kBackspace}},
      {"\t", {keys::kTab}},
      {"\x03", {keys::kCtrlC}},
      {"\x1c", {keys::kCtrlC}},  // Ctrl-\ is the same way out
      {esc + "[A", {keys::kUp}},
      {esc + "[B", {keys::kDown}},
      {esc + "[C", {keys::kRight}},
      {esc + "[D", {keys::kLeft}},
      {esc + "OA", {keys::kUp}},  // the same keys in application cursor mode
      {esc + "OB", {keys::kDown}},
      {esc + "OC", {keys::kRight}},
      {esc + "OD", {keys::kLeft}},
      {esc + "[H", {keys::kHome}},
      {esc + "[F", {keys::kEnd}},
      {esc + "OH", {keys::kHome}},
      {esc + "OF", {keys::kEnd}},
      {esc + "[1~", {keys::kHome}},
      {esc + "[7~", {keys::kHome}},
      {esc + "[4~", {keys::kEnd}},
      {esc + "[8~", {keys::kEnd}},
      {esc + "[2~", {keys::kIns}},
      {esc + "[3~", {keys::kDel}},
      {esc + "[5~", {keys::kPgUp}},
      {esc + "[6~", {keys::kPgDn}},
      {esc + "[Z", {keys::kShiftTab}},
      {esc + "[1;5D", {keys::kCtrlLeft}},
      {esc + "[1;5C", {keys::kCtrlRight}},
      {esc + "[1;5F", {keys::kCtrlEnd}},
      {esc + "[4;5~", {keys::kCtrlEnd}},
      {esc + "O5D", {keys::kCtrlLeft}},
      {esc + "Od", {keys::kCtrlLeft}},
      {esc + "Oc", {keys::kCtrlRight}},
      {esc + "[8^", {keys::kCtrlEnd}},
      {esc + "[1;2D", {keys::kLeft}},  // Shift does not change a cursor key, as on a PC
      {esc + "[1;3A", {keys::kUp}},    // nor does Alt
      {esc + "[1;5A", {keys::extended(141)}},
      {esc + "OM", {keys::kEnter}},
      {esc + "Op" + esc + "Oy", {"0", "9"}},
      // Function keys in their many spellings are dropped whole.
      {esc + "OP" + esc + "OS" + esc + "[15~" + esc + "[24~" + esc + "[1;2P" + esc + "[[A" + "x",
       {"x"}},
      // Sequences that are no key leave nothing behind them.
      {esc + "[?1;2c" + esc + "[200~" + "y", {"y"}},
      {esc + "[A" + esc + "[B" + "\r", {keys::kUp, keys::kDown, keys::kEnter}},
      // Unicode typed on a UTF-8 terminal becomes the code page 437 character with that glyph.
      {"\xc3\xa9", {"\x82"}},      // é
      {"\xe2\x94\x80", {"\xc4"}},  // ─
      {"\xc3\x9f", {"\xe1"}},      // ß
      {"\xc2\xa0", {"\xff"}},      // no-break space
      {"\xe2\x82\xac"
       "b",
       {"b"}},  // € has no glyph in code page 437: dropped
      {"\xf0\x9f\x98\x80"
       "c",
       {"c"}},
      {"\xe2\x86\x91", {}},  // ↑ is a glyph of a control code, not typed text
      {"\xc3"
       "d",
       {"d"}},  // a broken sequence does not swallow the next key
      {std::string("\x01\x1a\x00"
                   "e",
                   4),
       {"e"}},                   // other control codes are no keys the system knows
      {esc + "x" + "f", {"f"}},  // Alt with a letter
  };
  for (const auto& test : cases) {
    Decoded out = decode(test.bytes);
    EXPECT_EQ(showKeys(out.keys), showKeys(test.keys)) << "bytes " << show(test.bytes);
    EXPECT_FALSE(out.waiting) << "bytes " << show(test.bytes);
    EXPECT_TRUE(out.mouse.empty()) << "bytes " << show(test.bytes);
  }
}

TEST(InputDecoder, EscIsTheEscKeyOnlyOnceItsDelayHasRunOut) {
  InputDecoder decoder;
  decoder.add(0x1b);
  EXPECT_FALSE(decoder.hasKey());
  EXPECT_TRUE(decoder.waiting());
  decoder.timeOut();
  ASSERT_TRUE(decoder.hasKey());
  EXPECT_EQ(decoder.takeKey(), keys::kEsc);
  EXPECT_FALSE(decoder.waiting());

  const std::vector<KeyCase> cases = {
      {"\x1b|\x1b|", {keys::kEsc, keys::kEsc}},
      {"\x1b\x1b|", {keys::kEsc, keys::kEsc}},  // two at once: the first stands alone
      {"\x1b|[A", {keys::kEsc, "[", "A"}},      // Esc, then typed characters
      {"\x1b[|A", {"A"}},                       // a sequence cut off by the delay is dropped
      {"\x1b|\r", {keys::kEsc, keys::kEnter}},
  };
  for (const auto& test : cases) {
    Decoded out = decode(test.bytes, '|', true);
    EXPECT_EQ(showKeys(out.keys), showKeys(test.keys)) << "bytes " << show(test.bytes);
  }
  // The delay running out with nothing held back changes nothing.
  EXPECT_EQ(showKeys(decode("a", '\0', true).keys), "[a]");
}

struct MouseCase {
  std::string bytes;
  std::vector<MouseReport> reports;
};

std::string showReports(const std::vector<MouseReport>& reports) {
  std::string out;
  for (const auto& r : reports) {
    out += "{b" + std::to_string(r.buttons) + " r" + std::to_string(r.row) + " c" +
           std::to_string(r.column) + "}";
  }
  return out;
}

TEST(InputDecoder, SgrMouseReportsBecomeButtonStatesAndCells) {
  const std::string esc = "\x1b";
  const std::vector<MouseCase> cases = {
      // press and release of the left button at column 20, row 12
      {esc + "[<0;20;12M" + esc + "[<0;20;12m", {{1, 12, 20}, {0, 12, 20}}},
      // a drag with the left button down moves over rows 10 to 12
      {esc + "[<0;30;10M" + esc + "[<32;30;11M" + esc + "[<32;31;12M" + esc + "[<0;31;12m",
       {{1, 10, 30}, {1, 11, 30}, {1, 12, 31}, {0, 12, 31}}},
      // right is bit 1, middle bit 2, as the PC driver reports them
      {esc + "[<2;1;1M", {{2, 1, 1}}},
      {esc + "[<1;80;25M", {{4, 25, 80}}},
      {esc + "[<0;5;5M" + esc + "[<2;5;5M" + esc + "[<0;5;5m", {{1, 5, 5}, {3, 5, 5}, {2, 5, 5}}},
      // with Ctrl or Shift held the button is the same
      {esc + "[<16;3;4M", {{1, 4, 3}}},
      // beyond the 80x25 screen of a larger terminal: held at its edge
      {esc + "[<0;120;40M", {{1, 25, 80}}},
      // the wheel is no button
      {esc + "[<64;3;3M" + esc + "[<65;3;3M", {}},
      // the older X10 form: ESC [ M and three bytes of value + 32
      {esc + "[M" + std::string{32, 32 + 20, 32 + 12} + esc + "[M" + std::string{35, 52, 44},
       {{1, 12, 20}, {0, 12, 20}}},
      // a malformed report is dropped
      {esc + "[<0;5M" + esc + "[<0;1;1;1M", {}},
  };
  for (const auto& test : cases) {
    Decoded out = decode(test.bytes);
    EXPECT_EQ(showReports(out.mouse), showReports(test.reports)) << "bytes " << show(test.bytes);
    EXPECT_TRUE(out.keys.empty()) << "bytes " << show(test.bytes);
  }
}

TEST(InputDecoder, KeysAndMouseReportsInterleavedKeepTheirOwnOrder) {
  Decoded out = decode("a\x1b[<0;17;10Mb\x1b[<0;17;10m\x1b[B");
  EXPECT_EQ(showKeys(out.keys), showKeys({"a", "b", keys::kDown}));
  EXPECT_EQ(showReports(out.mouse), showReports({{1, 10, 17}, {0, 10, 17}}));
}

TEST(InputDecoder, CtrlZIsARequestToStopNotAKey) {
  InputDecoder decoder;
  for (const char c : std::string("a\x1a"
                                  "b"))
    decoder.add(static_cast<std::uint8_t>(c));
  EXPECT_TRUE(decoder.takeStopRequest());
  EXPECT_FALSE(decoder.takeStopRequest()) << "once per Ctrl-Z";
  EXPECT_EQ(decoder.takeKey(), "a");
  EXPECT_EQ(decoder.takeKey(), "b");
  EXPECT_FALSE(decoder.hasKey());
}

TEST(InputDecoder, APollTakesAPressOrAReleaseAloneAndARunOfDragsAsItsNewest) {
  InputDecoder decoder;
  std::string bytes = "\x1b[<0;30;10M";
  for (int i = 0; i < 900; ++i) {
    bytes += "\x1b[<32;" + std::to_string(1 + i % 80) + ";" + std::to_string(1 + i % 25) + "M";
  }
  bytes += "\x1b[<32;44;12M\x1b[<0;44;12m\x1b[<0;5;6M\x1b[<0;5;6m";
  for (const char c : bytes) decoder.add(static_cast<std::uint8_t>(c));
  std::vector<MouseReport> polled;
  int buttons = 0;
  while (decoder.hasMouse()) {
    polled.push_back(decoder.takeNewestMouse(buttons));
    buttons = polled.back().buttons;
  }
  EXPECT_EQ(showReports(polled),
            showReports({{1, 10, 30}, {1, 12, 44}, {0, 12, 44}, {1, 6, 5}, {0, 6, 5}}));
}

TEST(InputDecoder, UnicodeToCp437FindsEveryGlyphOfTheUpperHalf) {
  // Every glyph the screen can show for codes 128 to 255 is typed back as the same code.
  for (int code = 128; code <= 255; ++code) {
    const std::string utf8 = cp437ToUtf8(static_cast<std::uint8_t>(code));
    Decoded out = decode(utf8);
    ASSERT_EQ(out.keys.size(), 1u) << "code " << code << " glyph " << utf8;
    EXPECT_EQ(static_cast<unsigned char>(out.keys[0][0]), code) << "glyph " << utf8;
  }
  EXPECT_EQ(unicodeToCp437(U'A'), 'A');
  EXPECT_EQ(unicodeToCp437(0x2191), -1);  // ↑, the glyph of code 24
  EXPECT_EQ(unicodeToCp437(0x20AC), -1);
}

}  // namespace
}  // namespace tv::host

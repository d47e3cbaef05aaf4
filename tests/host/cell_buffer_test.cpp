#include "host/cell_buffer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tv::host {
namespace {

// Decodes one UTF-8 sequence that must make up the whole text; -1 when it does not.
long singleCodePoint(const std::string& text) {
  if (text.empty()) return -1;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  long value = 0;
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else {
    return -1;
  }
  if (text.size() != length) return -1;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return -1;
    value = (value << 6) | (next & 0x3F);
  }
  return value;
}

TEST(Cp437, GlyphsOfTheCodesTheScreenUses) {
  struct Case {
    int code;
    const char* glyph;
  };
  const Case cases[] = {
      {0, " "},        {1, "☺"},   {7, "•"},   {9, "○"},   {10, "◙"},  {13, "♪"},  {24, "↑"},
      {25, "↓"},       {26, "→"},  {27, "←"},  {31, "▼"},  {32, " "},  {'A', "A"}, {'\\', "\\"},
      {'~', "~"},      {127, "⌂"}, {128, "Ç"}, {132, "ä"}, {155, "¢"}, {158, "₧"}, {168, "¿"},
      {176, "░"},      {179, "│"}, {180, "┤"}, {181, "╡"}, {191, "┐"}, {192, "└"}, {193, "┴"},
      {194, "┬"},      {195, "├"}, {196, "─"}, {198, "╞"}, {205, "═"}, {217, "┘"}, {218, "┌"},
      {219, "█"},      {220, "▄"}, {221, "▌"}, {222, "▐"}, {223, "▀"}, {224, "α"}, {225, "ß"},
      {227, "π"},      {230, "µ"}, {240, "≡"}, {248, "°"}, {251, "√"}, {253, "²"}, {254, "■"},
      {255, "\u00A0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437ToUtf8(static_cast<std::uint8_t>(c.code)), c.glyph) << "code " << c.code;
  }
}

TEST(Cp437, EveryCodeIsOneCharacterAndOnlyZeroSharesAGlyph) {
  std::set<std::string> seen;
  for (int code = 0; code < 256; ++code) {
    const std::string glyph = cp437ToUtf8(static_cast<std::uint8_t>(code));
    const long codePoint = singleCodePoint(glyph);
    EXPECT_GE(codePoint, 32) << "code " << code << " gives no single visible character";
    if (code >= 32 && code < 127) {
      EXPECT_EQ(codePoint, code) << "ASCII code " << code;
    }
    // Code 0 shows as a blank like code 32; every other glyph is its own.
    if (code != 0) {
      EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats";
    }
  }
}

TEST(ScreenText, RowsOfEightyGlyphsJoinedByLineEnds) {
  CellBuffer screen;
  screen.at(1, 1).code = 218;
  screen.at(1, 80).code = 191;
  screen.at(2, 40).code = 24;
  screen.at(25, 1).code = 'Z';

  const std::string text = screenText(screen);
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, 25U);
  EXPECT_EQ(text.back(), ' ') << "no line end after the last row";

  EXPECT_EQ(screenText(screen, 1, 1), "┌" + std::string(78, ' ') + "┐");
  EXPECT_EQ(screenText(screen, 2, 2), std::string(39, ' ') + "↑" + std::string(40, ' '));
  EXPECT_EQ(screenText(screen, 24, 25), std::string(80, ' ') + "\n" + "Z" + std::string(79, ' '));
}

}  // namespace
}  // namespace tv::host

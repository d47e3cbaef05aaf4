#include "host/cell_buffer.h"

#include <string_view>

namespace tv::host {

namespace {

// The glyphs of code page 437 in code order. Code 0 shows as a blank, as text-mode video shows
// it; 255 is the no-break space.
constexpr std::u8string_view kGlyphs[256] = {
    u8" ", u8"☺",  u8"☻", u8"♥", u8"♦", u8"♣", u8"♠", u8"•", u8"◘",      u8"○", u8"◙", u8"♂", u8"♀",
    u8"♪", u8"♫",  u8"☼", u8"►", u8"◄", u8"↕", u8"‼", u8"¶", u8"§",      u8"▬", u8"↨", u8"↑", u8"↓",
    u8"→", u8"←",  u8"∟", u8"↔", u8"▲", u8"▼", u8" ", u8"!", u8"\"",     u8"#", u8"$", u8"%", u8"&",
    u8"'", u8"(",  u8")", u8"*", u8"+", u8",", u8"-", u8".", u8"/",      u8"0", u8"1", u8"2", u8"3",
    u8"4", u8"5",  u8"6", u8"7", u8"8", u8"9", u8":", u8";", u8"<",      u8"=", u8">", u8"?", u8"@",
    u8"A", u8"B",  u8"C", u8"D", u8"E", u8"F", u8"G", u8"H", u8"I",      u8"J", u8"K", u8"L", u8"M",
    u8"N", u8"O",  u8"P", u8"Q", u8"R", u8"S", u8"T", u8"U", u8"V",      u8"W", u8"X", u8"Y", u8"Z",
    u8"[", u8"\\", u8"]", u8"^", u8"_", u8"`", u8"a", u8"b", u8"c",      u8"d", u8"e", u8"f", u8"g",
    u8"h", u8"i",  u8"j", u8"k", u8"l", u8"m", u8"n", u8"o", u8"p",      u8"q", u8"r", u8"s", u8"t",
    u8"u", u8"v",  u8"w", u8"x", u8"y", u8"z", u8"{", u8"|", u8"}",      u8"~", u8"⌂", u8"Ç", u8"ü",
    u8"é", u8"â",  u8"ä", u8"à", u8"å", u8"ç", u8"ê", u8"ë", u8"è",      u8"ï", u8"î", u8"ì", u8"Ä",
    u8"Å", u8"É",  u8"æ", u8"Æ", u8"ô", u8"ö", u8"ò", u8"û", u8"ù",      u8"ÿ", u8"Ö", u8"Ü", u8"¢",
    u8"£", u8"¥",  u8"₧", u8"ƒ", u8"á", u8"í", u8"ó", u8"ú", u8"ñ",      u8"Ñ", u8"ª", u8"º", u8"¿",
    u8"⌐", u8"¬",  u8"½", u8"¼", u8"¡", u8"«", u8"»", u8"░", u8"▒",      u8"▓", u8"│", u8"┤", u8"╡",
    u8"╢", u8"╖",  u8"╕", u8"╣", u8"║", u8"╗", u8"╝", u8"╜", u8"╛",      u8"┐", u8"└", u8"┴", u8"┬",
    u8"├", u8"─",  u8"┼", u8"╞", u8"╟", u8"╚", u8"╔", u8"╩", u8"╦",      u8"╠", u8"═", u8"╬", u8"╧",
    u8"╨", u8"╤",  u8"╥", u8"╙", u8"╘", u8"╒", u8"╓", u8"╫", u8"╪",      u8"┘", u8"┌", u8"█", u8"▄",
    u8"▌", u8"▐",  u8"▀", u8"α", u8"ß", u8"Γ", u8"π", u8"Σ", u8"σ",      u8"µ", u8"τ", u8"Φ", u8"Θ",
    u8"Ω", u8"δ",  u8"∞", u8"φ", u8"ε", u8"∩", u8"≡", u8"±", u8"≥",      u8"≤", u8"⌠", u8"⌡", u8"÷",
    u8"≈", u8"°",  u8"∙", u8"·", u8"√", u8"ⁿ", u8"²", u8"■", u8"\u00A0",
};

}  // namespace

std::string_view cp437Glyph(std::uint8_t code) {
  const std::u8string_view glyph = kGlyphs[code];
  return {reinterpret_cast<const char*>(glyph.data()), glyph.size()};
}

std::string cp437ToUtf8(std::uint8_t code) { return std::string(cp437Glyph(code)); }

std::string screenText(const CellBuffer& screen, int firstRow, int lastRow) {
  std::string text;
  for (int row = firstRow; row <= lastRow; ++row) {
    if (row != firstRow) text.push_back('\n');
    for (int column = 1; column <= kScreenColumns; ++column) {
      text += cp437ToUtf8(screen.at(row, column).code);
    }
  }
  return text;
}

}  // namespace tv::host

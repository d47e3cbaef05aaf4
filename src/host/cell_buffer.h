#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tv::host {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// Colour attribute as text-mode video holds it: background in the high nibble (0 to 7),
// foreground in the low nibble (0 to 15).
constexpr std::uint8_t attribute(int foreground, int background) {
  return static_cast<std::uint8_t>(((background & 0x07) << 4) | (foreground & 0x0F));
}
constexpr int foregroundOf(std::uint8_t attr) { return attr & 0x0F; }
constexpr int backgroundOf(std::uint8_t attr) { return (attr >> 4) & 0x07; }

// One character cell: a code page 437 byte and its colours.
struct Cell {
  std::uint8_t code = ' ';
  std::uint8_t attr = attribute(7, 0);
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The 80x25 text screen as a plain value, like video memory. Rows and columns are 1-based.
class CellBuffer {
 public:
  Cell& at(int row, int column) { return cells_[index(row, column)]; }
  const Cell& at(int row, int column) const { return cells_[index(row, column)]; }
  friend bool operator==(const CellBuffer&, const CellBuffer&) = default;

 private:
  static std::size_t index(int row, int column) {
    return static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1));
  }
  std::array<Cell, kScreenRows * kScreenColumns> cells_{};
};

// The Unicode glyph (UTF-8) that code page 437 shows for a byte; codes below 32 show their
// graphic glyphs too (24 is the up arrow, 25 the down arrow).
std::string cp437ToUtf8(std::uint8_t code);
// The same bytes where they stand, for what keeps them without a copy of its own.
std::string_view cp437Glyph(std::uint8_t code);

// The rows of the buffer as UTF-8 text, one line per row joined by '\n', for tests and dumps.
std::string screenText(const CellBuffer& screen, int firstRow = 1, int lastRow = kScreenRows);

}  // namespace tv::host

#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "host/cell_buffer.h"
#include "host/device.h"

namespace tv::host {

// How one cell looks on the terminal: the colours and modes its bytes are sent in.
struct CellLook {
  short foreground = -1;  // -1: the terminal's own (no colours)
  short background = -1;
  bool bold = false;
  bool reverse = false;
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// The bytes one code is sent as: UTF-8 of at most three bytes, or a character of a set.
struct Glyph {
  std::array<char, 3> bytes{};
  std::uint8_t size = 0;
  Glyph() = default;
  // At most the first three bytes are kept: no code's glyph is longer.
  explicit Glyph(std::string_view text);
  std::string_view view() const { return {bytes.data(), size}; }
};

// What the renderer knows of a terminal, worked out once from its description: capability
// strings as they are to be sent (padding already dealt with), empty when the terminal has none.
struct TerminalStrings {
  std::string clear;
  std::string sgr0;
  std::string bold;
  std::string reverse;
  std::string smacs;
  std::string rmacs;
  std::string civis;
  std::string cnorm;
  std::array<std::string, 16> setaf;
  std::array<std::string, 8> setab;
  // The standard ANSI forms: one combined "\e[a;b;cm", "\e[r;cH", "\e[nC", "\e[nX".
  bool ansiAttributes = false;
  bool ansiMoves = false;
  bool backgroundColourErase = false;
  bool wrapsLate = true;  // writing the last column does not scroll (or there is no auto margin)
  // 0-based position; used when the moves are not the ANSI ones.
  std::function<std::string(int row, int column)> moveTo;
  std::function<std::string(int count)> forward;  // empty result: none
  std::function<std::string(int count)> erase;    // empty result: none
  // The bytes of each code page 437 code, and whether they are sent in the alternate set.
  std::array<Glyph, 256> text;
  std::array<bool, 256> alternate{};
  std::array<CellLook, 256> look;
};

// Brings the terminal from what it shows to a new picture with the fewest bytes it can find:
// only changed cells, the terminal's attribute and cursor position tracked between frames, so
// that nothing is reset or repeated that the next frame would set anyway.
class TerminalRenderer {
 public:
  // Appends to a string through a pointer into room made once: a frame is thousands of appends
  // of a few bytes, each otherwise a call that checks and may grow the string.
  class Bytes {
   public:
    Bytes(std::string& out, std::size_t room) : out_(out), used_(out.size()) { make(room); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes() { out_.resize(used_); }
    void put(const char* bytes, std::size_t count) {
      if (count > out_.size() - used_) make(count);
      std::memcpy(out_.data() + used_, bytes, count);
      used_ += count;
    }
    void put(std::string_view text) { put(text.data(), text.size()); }
    void put(char byte) { put(&byte, 1); }
    // All three bytes copied whatever its size, which the compiler makes one move.
    void put(const Glyph& glyph) {
      if (out_.size() - used_ < glyph.bytes.size()) make(glyph.bytes.size());
      std::memcpy(out_.data() + used_, glyph.bytes.data(), glyph.bytes.size());
      used_ += glyph.size;
    }

   private:
    void make(std::size_t room) { out_.resize(std::max(used_ + room, 2 * out_.size())); }
    std::string& out_;
    std::size_t used_;
  };

  TerminalRenderer() = default;
  explicit TerminalRenderer(TerminalStrings strings);
  // The terminal's strings for a renderer that has drawn nothing yet, taken where it stands: a
  // renderer is large, and every copy on the way would be fresh memory to fault in.
  void adopt(TerminalStrings&& strings);

  // Nothing is known of the screen, its attribute or the cursor: the next frame clears first.
  void forget();
  // Where the picture's top left cell stands on the terminal (0-based); a change forgets all.
  void setOrigin(int row, int column);
  // Appends the bytes for `screen` (its first `rows` x `columns` cells, from the origin on) on a
  // terminal of `terminalRows` x `terminalColumns`; returns how many cells changed.
  int draw(const CellBuffer& screen, const Cursor& cursor, int rows, int columns, int terminalRows,
           int terminalColumns, std::string& out);
  // The screen cleared and `text` at its top left, in the terminal's normal attribute.
  void notice(const std::string& text, std::string& out);
  // Normal attribute, the normal character set and a visible cursor, for giving the terminal
  // back; everything is unknown afterwards.
  void giveBack(std::string& out);

 private:
  enum class Known { no, yes };
  void clearScreen(const CellBuffer& screen, int rows, int columns, bool coversTerminal,
                   Bytes& out);
  void setLook(const CellLook& look, Bytes& out);
  void setCharacterSet(bool alternate, Bytes& out);
  void moveTo(const CellBuffer& screen, int row, int column, Bytes& out);
  // The look as one number, so that two looks compare at once.
  static std::uint32_t keyOf(const CellLook& look);
  std::uint16_t canonicalOf(const Cell& cell) const {
    return static_cast<std::uint16_t>(sameCode_[cell.code] | sameAttr_[cell.attr] << 8);
  }
  std::string cup(int row, int column) const;
  std::string forward(int count) const;
  std::string erase(int count) const;

  TerminalStrings strings_;
  // The cells as the terminal shows them, canonical (codes and attributes that look the same
  // are one), and whether each is known.
  std::array<std::uint8_t, 256> sameCode_{};
  std::array<std::uint8_t, 256> sameAttr_{};
  std::array<bool, 256> blank_{};
  std::array<std::uint32_t, 256> lookKey_{};  // keyOf each attribute's look
  // Each as canonicalOf packs it: one number to compare, and no cells to build at start.
  std::array<std::uint16_t, kScreenRows * kScreenColumns> shown_{};
  std::array<bool, kScreenRows * kScreenColumns> known_{};
  bool cleared_ = false;
  bool lookKnown_ = false;
  CellLook look_;
  std::uint32_t shownLookKey_ = 0;  // keyOf(look_)
  bool usesAlternate_ = false;
  int characterSet_ = -1;  // -1 unknown, 0 normal, 1 alternate
  int cursorRow_ = -1;     // -1: unknown
  int cursorColumn_ = -1;
  int cursorVisible_ = -1;
  int originRow_ = 0;
  int originColumn_ = 0;
};

}  // namespace tv::host

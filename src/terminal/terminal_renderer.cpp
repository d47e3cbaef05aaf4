#include "terminal/terminal_renderer.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace tv::host {

namespace {

std::size_t indexOf(int row, int column) {
  return static_cast<std::size_t>(row * kScreenColumns + column);
}

void appendNumber(std::string& out, int value) {
  char digits[12];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

}  // namespace

Glyph::Glyph(std::string_view text) {
  size = static_cast<std::uint8_t>(std::min(text.size(), bytes.size()));
  std::copy_n(text.begin(), size, bytes.begin());
}

std::uint32_t TerminalRenderer::keyOf(const CellLook& look) {
  return static_cast<std::uint32_t>(look.foreground + 1) |
         static_cast<std::uint32_t>(look.background + 1) << 8 | (look.bold ? 1u << 16 : 0u) |
         (look.reverse ? 1u << 17 : 0u);
}

TerminalRenderer::TerminalRenderer(TerminalStrings strings) { adopt(std::move(strings)); }

void TerminalRenderer::adopt(TerminalStrings&& strings) {
  strings_ = std::move(strings);
  if (strings_.smacs.empty()) strings_.alternate.fill(false);
  // Worked out once, at start: each code and attribute points at the first that looks the same.
  std::array<std::uint32_t, 256> codeKeys{};
  for (std::size_t at = 0; at < 256; ++at) {
    const Glyph& glyph = strings_.text[at];
    // The glyph's (at most three) bytes, and the set it is in.
    std::uint32_t key = strings_.alternate[at] ? 0x01000000u : 0u;
    for (std::size_t i = 0; i < glyph.size; ++i) {
      key |= static_cast<std::uint32_t>(static_cast<unsigned char>(glyph.bytes[i])) << (8 * i);
    }
    codeKeys[at] = key;
    lookKey_[at] = keyOf(strings_.look[at]);
    blank_[at] = glyph.view() == " " && !strings_.alternate[at];
  }
  // An open-addressed table of the keys met so far, twice as large as there are keys.
  const auto firstOfEach = [](const std::array<std::uint32_t, 256>& keys,
                              std::array<std::uint8_t, 256>& same) {
    constexpr std::size_t kSlots = 512;
    std::array<std::uint32_t, kSlots> slotKey{};
    std::array<std::int16_t, kSlots> slotFirst;
    slotFirst.fill(-1);
    for (std::size_t at = 0; at < 256; ++at) {
      std::size_t slot = (keys[at] * 0x9E3779B1u) >> 23;
      while (slotFirst[slot] >= 0 && slotKey[slot] != keys[at]) slot = (slot + 1) % kSlots;
      if (slotFirst[slot] < 0) {
        slotKey[slot] = keys[at];
        slotFirst[slot] = static_cast<std::int16_t>(at);
      }
      same[at] = static_cast<std::uint8_t>(slotFirst[slot]);
    }
  };
  firstOfEach(codeKeys, sameCode_);
  usesAlternate_ = std::find(strings_.alternate.begin(), strings_.alternate.end(), true) !=
                   strings_.alternate.end();
  characterSet_ = usesAlternate_ ? -1 : 0;
  firstOfEach(lookKey_, sameAttr_);
}

void TerminalRenderer::setOrigin(int row, int column) {
  if (row == originRow_ && column == originColumn_) return;
  originRow_ = row;
  originColumn_ = column;
  forget();
}

void TerminalRenderer::forget() {
  known_.fill(false);
  cleared_ = false;
  lookKnown_ = false;
  // Where nothing is drawn from the alternate set, the normal one is never asked for.
  characterSet_ = usesAlternate_ ? -1 : 0;
  cursorRow_ = -1;
  cursorColumn_ = -1;
  cursorVisible_ = -1;
}

std::string TerminalRenderer::cup(int row, int column) const {
  if (!strings_.ansiMoves) return strings_.moveTo ? strings_.moveTo(row, column) : std::string();
  std::string out = "\x1b[";
  if (row != 0 || column != 0) {
    appendNumber(out, row + 1);
    if (column != 0) {
      out += ';';
      appendNumber(out, column + 1);
    }
  }
  out += 'H';
  return out;
}

std::string TerminalRenderer::forward(int count) const {
  if (!strings_.ansiMoves) return strings_.forward ? strings_.forward(count) : std::string();
  std::string out = "\x1b[";
  if (count != 1) appendNumber(out, count);
  out += 'C';
  return out;
}

std::string TerminalRenderer::erase(int count) const {
  if (!strings_.ansiMoves) return strings_.erase ? strings_.erase(count) : std::string();
  std::string out = "\x1b[";
  appendNumber(out, count);
  out += 'X';
  return out;
}

void TerminalRenderer::setLook(const CellLook& look, Bytes& out) {
  const std::uint32_t key = keyOf(look);
  if (lookKnown_ && key == shownLookKey_) return;
  const bool dropsMode =
      !lookKnown_ || (look_.bold && !look.bold) || (look_.reverse && !look.reverse);
  if (strings_.ansiAttributes) {
    // Put together where it stands and appended once: "\e[0;1;7;97;47m" at the longest.
    std::array<char, 24> sequence{'\x1b', '['};
    char* end = sequence.data() + 2;
    const auto parameter = [&end, &sequence](int value) {
      if (end[-1] != '[') *end++ = ';';
      end = std::to_chars(end, sequence.data() + sequence.size(), value).ptr;
    };
    if (dropsMode) *end++ = '0';
    if (look.bold && (dropsMode || !look_.bold)) parameter(1);
    if (look.reverse && (dropsMode || !look_.reverse)) parameter(7);
    if (look.foreground >= 0 && (dropsMode || look.foreground != look_.foreground)) {
      parameter(look.foreground < 8 ? 30 + look.foreground : 82 + look.foreground);
    }
    if (look.background >= 0 && (dropsMode || look.background != look_.background)) {
      parameter(40 + look.background);
    }
    if (end == sequence.data() + 2) *end++ = '0';
    *end++ = 'm';
    out.put(sequence.data(), static_cast<std::size_t>(end - sequence.data()));
  } else {
    if (dropsMode) {
      out.put(strings_.sgr0);
      // Some terminals' reset also leaves the alternate character set.
      if (characterSet_ == 1) characterSet_ = -1;
    }
    const bool fresh = dropsMode;
    if (look.bold && (fresh || !look_.bold)) out.put(strings_.bold);
    if (look.reverse && (fresh || !look_.reverse)) out.put(strings_.reverse);
    if (look.foreground >= 0 && (fresh || look.foreground != look_.foreground)) {
      out.put(strings_.setaf[static_cast<std::size_t>(look.foreground)]);
    }
    if (look.background >= 0 && (fresh || look.background != look_.background)) {
      out.put(strings_.setab[static_cast<std::size_t>(look.background)]);
    }
  }
  look_ = look;
  shownLookKey_ = key;
  lookKnown_ = true;
}

void TerminalRenderer::setCharacterSet(bool alternate, Bytes& out) {
  const int wanted = alternate ? 1 : 0;
  if (characterSet_ == wanted) return;
  if (alternate) {
    out.put(strings_.smacs);
  } else if (!strings_.smacs.empty()) {
    out.put(strings_.rmacs);
  }
  characterSet_ = wanted;
}

void TerminalRenderer::moveTo(const CellBuffer& screen, int row, int column, Bytes& out) {
  if (cursorRow_ == row && cursorColumn_ == column) return;
  std::string best = cup(originRow_ + row, originColumn_ + column);
  if (cursorRow_ == row && cursorColumn_ >= 0) {
    if (column > cursorColumn_) {
      if (std::string step = forward(column - cursorColumn_);
          !step.empty() && step.size() < best.size()) {
        best = std::move(step);
      }
      // Writing the cells in between again, when they stand as shown in the current look.
      std::string again;
      bool fits = lookKnown_;
      for (int between = cursorColumn_; fits && between < column; ++between) {
        const std::size_t at = indexOf(row, between);
        const Cell& cell = screen.at(row + 1, between + 1);
        const auto code = static_cast<std::size_t>(cell.code);
        fits = known_[at] && shown_[at] == canonicalOf(cell) &&
               lookKey_[cell.attr] == shownLookKey_ &&
               (strings_.alternate[code] ? 1 : 0) == characterSet_ &&
               again.size() + strings_.text[code].size < best.size();
        if (fits) again += strings_.text[code].view();
      }
      if (fits) best = std::move(again);
    } else {
      const int terminalColumn = originColumn_ + column;
      std::string back = "\r";
      if (terminalColumn > 0) back += forward(terminalColumn);
      if ((terminalColumn == 0 || back.size() > 1) && back.size() < best.size()) {
        best = std::move(back);
      }
    }
  }
  out.put(best);
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TerminalRenderer::clearScreen(const CellBuffer& screen, int rows, int columns,
                                   bool coversTerminal, Bytes& out) {
  known_.fill(false);
  // With background colour erase the clear paints the commonest blank: those cells are done.
  std::array<int, 256> blanks{};
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const Cell& cell = screen.at(row + 1, column + 1);
      if (blank_[cell.code]) ++blanks[cell.attr];
    }
  }
  // Counted per attribute, then gathered on the first of those that look the same.
  for (std::size_t attr = 0; attr < blanks.size(); ++attr) {
    if (sameAttr_[attr] != attr && blanks[attr] != 0) {
      blanks[sameAttr_[attr]] += std::exchange(blanks[attr], 0);
    }
  }
  const auto commonest =
      static_cast<std::size_t>(std::max_element(blanks.begin(), blanks.end()) - blanks.begin());
  const CellLook& look = strings_.look[commonest];
  // Without colours a cleared cell is a plain blank; with them, the erase colour is the
  // current background only where the terminal says so. Around a smaller picture the terminal
  // keeps its own background.
  const bool paints = coversTerminal && (look.background < 0 ? !look.reverse && !look.bold
                                                             : strings_.backgroundColourErase);
  if (paints) {
    setLook(look, out);
  } else {
    setLook(CellLook{}, out);
  }
  out.put(strings_.clear);
  // The clear leaves the cursor at the terminal's top left: the picture's only without a margin.
  const bool atOrigin = originRow_ == 0 && originColumn_ == 0;
  cursorRow_ = atOrigin ? 0 : -1;
  cursorColumn_ = atOrigin ? 0 : -1;
  cleared_ = true;
  if (!paints || blanks[commonest] == 0) return;
  shown_.fill(canonicalOf(Cell{' ', static_cast<std::uint8_t>(commonest)}));
  known_.fill(true);
}

int TerminalRenderer::draw(const CellBuffer& screen, const Cursor& cursor, int rows, int columns,
                           int terminalRows, int terminalColumns, std::string& bytes) {
  // Room for a whole picture, once: the buffer keeps it from frame to frame.
  Bytes out(bytes, 4 * static_cast<std::size_t>(rows * columns));
  if (!cleared_) {
    clearScreen(screen, rows, columns, rows == terminalRows && columns == terminalColumns, out);
  }
  int changed = 0;
  // The one cell whose writing would scroll the screen, where the terminal wraps early.
  const int cornerRow = strings_.wrapsLate ? -1 : terminalRows - 1 - originRow_;
  const int cornerColumn = terminalColumns - 1 - originColumn_;
  const bool erasePaints = strings_.backgroundColourErase;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const Cell& cell = screen.at(row + 1, column + 1);
      const std::size_t at = indexOf(row, column);
      const std::uint16_t canonical = canonicalOf(cell);
      if (known_[at] && shown_[at] == canonical) continue;
      // A run of blanks in one look is erased rather than written, where erasing paints it.
      if (erasePaints && blank_[cell.code]) {
        int end = column + 1;
        while (end < columns) {
          const Cell& next = screen.at(row + 1, end + 1);
          if (sameAttr_[next.attr] != sameAttr_[cell.attr] || !blank_[next.code]) {
            break;
          }
          ++end;
        }
        const int count = end - column;
        // Erasing pays only for a run longer than its sequence and any move after it.
        const std::string eraser = count > 4 ? erase(count) : std::string();
        constexpr std::size_t kMoveAfter = 4;
        bool pays = !eraser.empty() && eraser.size() < static_cast<std::size_t>(count);
        if (pays && eraser.size() + kMoveAfter >= static_cast<std::size_t>(count)) {
          // Erasing leaves the cursor where it was: a later change in this row needs a move as
          // well, while one in a later row needs its move anyway. Looked for only where that
          // decides it: otherwise every blank would look through the rest of its row.
          bool changesAfter = false;
          for (int later = end; !changesAfter && later < columns; ++later) {
            const std::size_t where = indexOf(row, later);
            changesAfter =
                !known_[where] || shown_[where] != canonicalOf(screen.at(row + 1, later + 1));
          }
          pays = !changesAfter;
        }
        if (pays) {
          moveTo(screen, row, column, out);
          setLook(strings_.look[cell.attr], out);
          out.put(eraser);
          for (int erased = column; erased < end; ++erased) {
            const std::size_t where = indexOf(row, erased);
            if (!(known_[where] && shown_[where] == canonical)) ++changed;
            shown_[where] = canonical;
            known_[where] = true;
          }
          column = end - 1;
          continue;
        }
      }
      // Without a late wrap the bottom right corner would scroll the screen.
      if (row == cornerRow && column == cornerColumn) continue;
      // Most cells follow the one before in its look and set: that much is checked here.
      if (cursorRow_ != row || cursorColumn_ != column) moveTo(screen, row, column, out);
      if (!lookKnown_ || lookKey_[cell.attr] != shownLookKey_) {
        setLook(strings_.look[cell.attr], out);
      }
      if (characterSet_ != (strings_.alternate[cell.code] ? 1 : 0)) {
        setCharacterSet(strings_.alternate[cell.code], out);
      }
      out.put(strings_.text[cell.code]);
      shown_[at] = canonical;
      known_[at] = true;
      ++changed;
      // At the right margin the cursor's place depends on the terminal: unknown.
      cursorColumn_ = originColumn_ + column + 1 < terminalColumns ? column + 1 : -1;
      if (cursorColumn_ < 0) cursorRow_ = -1;
    }
  }
  const bool showCursor = cursor.visible && cursor.row >= 1 && cursor.column >= 1 &&
                          cursor.row <= rows && cursor.column <= columns;
  // A hidden cursor is left wherever the last change put it, rather than moved for nothing.
  if (showCursor) {
    moveTo(screen, cursor.row - 1, cursor.column - 1, out);
    if (cursorVisible_ != 1) out.put(strings_.cnorm);
    cursorVisible_ = 1;
  } else if (cursorVisible_ != 0) {
    out.put(strings_.civis);
    cursorVisible_ = 0;
  }
  return changed;
}

void TerminalRenderer::notice(const std::string& text, std::string& bytes) {
  Bytes out(bytes, 0);
  forget();
  out.put(strings_.sgr0);
  lookKnown_ = true;
  look_ = CellLook{};
  shownLookKey_ = keyOf(look_);
  setCharacterSet(false, out);
  out.put(strings_.clear);
  out.put(text);
  out.put(strings_.civis);
  cursorVisible_ = 0;
  cursorRow_ = -1;
  cursorColumn_ = -1;
}

void TerminalRenderer::giveBack(std::string& bytes) {
  Bytes out(bytes, 0);
  if (characterSet_ != 0 && !strings_.smacs.empty()) out.put(strings_.rmacs);
  out.put(strings_.sgr0);
  out.put(strings_.cnorm);
  forget();
}

}  // namespace tv::host

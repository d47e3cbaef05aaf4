#include "console/line_editor.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/fatal_stop.h"
#include "console/text_screen.h"
#include "host/keys.h"

namespace tv::detail {

namespace {

using host::kScreenColumns;

constexpr std::size_t kLineLimit = 255;
// At most this many keys are thrown away when Ctrl-C empties the keyboard buffer; a device that
// keeps answering (a script that answers Esc when it is drained) must not hold the program.
constexpr int kFlushLimit = 256;
// Ctrl-C ends the run as an interrupted program ends: 128 + SIGINT.
constexpr int kBreakStatus = 130;

bool isWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isFunctionKey(unsigned char scanCode) {
  // F1-F10; Shift, Ctrl and Alt with F1-F10; F11, F12 and their Shift, Ctrl and Alt forms.
  return (scanCode >= 59 && scanCode <= 68) || (scanCode >= 84 && scanCode <= 113) ||
         (scanCode >= 133 && scanCode <= 140);
}

// The line being typed, drawn from the cell where the input started. The start moves up when
// the text pushes the screen up.
class LineEditor {
 public:
  LineEditor() : startRow_(screen().row), startColumn_(std::min(screen().column, kScreenColumns)) {}

  std::string run() {
    showCursor();
    for (;;) {
      const KeyCode key = waitForKey();
      if (key.size() == 1) {
        const auto code = static_cast<unsigned char>(key[0]);
        if (key == keys::kEnter) break;
        if (key == keys::kCtrlC) breakOff();
        if (key == keys::kBackspace) {
          if (position_ > 0) erase(position_ - 1, 1, position_ - 1);
        } else if (key == keys::kTab) {
          tab();
        } else if (key == keys::kEsc) {
          erase(0, line_.size(), 0);
        } else if (code < 32) {
          beep();
        } else {
          type(key[0]);
        }
      } else if (key.size() == 2 && key[0] == '\0') {
        editingKey(static_cast<unsigned char>(key[1]));
      } else {
        beep();
      }
      showCursor();
    }
    endAt(line_.size());
    return line_;
  }

 private:
  struct Place {
    int row;
    int column;
  };

  Place placeOf(std::size_t index) const {
    const int offset = startColumn_ - 1 + static_cast<int>(index);
    if (startRow_ > kScrollBottom) return {startRow_, offset % kScreenColumns + 1};
    return {startRow_ + offset / kScreenColumns, offset % kScreenColumns + 1};
  }

  // Scrolls until the cell of `index` lies in the scrolling area, as writing there would.
  void keepOnScreen(std::size_t index) {
    if (startRow_ > kScrollBottom) return;
    while (placeOf(index).row > kScrollBottom) {
      scrollUp();
      --startRow_;
    }
  }

  // Draws the line from `from` on, blanking what is left of a longer earlier line.
  void redraw(std::size_t from, std::size_t oldSize) {
    const std::size_t end = std::max(line_.size(), oldSize);
    keepOnScreen(end);
    for (std::size_t i = from; i < end; ++i) {
      const Place place = placeOf(i);
      if (place.row < 1) continue;
      const char c = i < line_.size() ? line_[i] : ' ';
      screen().cells.at(place.row, place.column) =
          host::Cell{static_cast<std::uint8_t>(c), currentAttribute()};
    }
  }

  void showCursor() {
    keepOnScreen(position_);
    const Place place = placeOf(position_);
    screen().row = std::max(place.row, 1);
    screen().column = place.column;
    screen().cursorVisible = true;
  }

  void endAt(std::size_t index) {
    keepOnScreen(index);
    const Place place = placeOf(index);
    screen().row = std::max(place.row, 1);
    screen().column = place.column;
    screen().cursorVisible = false;
  }

  void erase(std::size_t at, std::size_t count, std::size_t newPosition) {
    const std::size_t oldSize = line_.size();
    line_.erase(at, count);
    position_ = newPosition;
    redraw(at, oldSize);
  }

  void insertText(const std::string& text) {
    const std::size_t oldSize = line_.size();
    line_.insert(position_, text);
    redraw(position_, oldSize);
    position_ += text.size();
  }

  void type(char c) {
    if (!insert_ && position_ < line_.size()) {
      line_[position_] = c;
      redraw(position_, line_.size());
      ++position_;
    } else if (line_.size() >= kLineLimit) {
      beep();
    } else {
      insertText(std::string(1, c));
    }
  }

  void tab() {
    const std::size_t wanted = 8 - position_ % 8;
    const std::size_t room = kLineLimit - line_.size();
    const std::size_t count = std::min(wanted, room);
    if (count > 0) insertText(std::string(count, ' '));
    if (count < wanted) beep();
  }

  void editingKey(unsigned char scanCode) {
    if (isFunctionKey(scanCode)) return;
    switch (scanCode) {
      case 82:  // Ins
        insert_ = !insert_;
        return;
      case 83:  // Del
        if (position_ < line_.size()) erase(position_, 1, position_);
        return;
      case 117:  // Ctrl-End
        erase(position_, line_.size() - position_, position_);
        return;
      default:
        break;
    }
    if (!move(scanCode)) {
      beep();
      return;
    }
    insert_ = false;
  }

  // The cursor-movement keys; false for a key that is none.
  bool move(unsigned char scanCode) {
    switch (scanCode) {
      case 71:  // Home
        position_ = 0;
        return true;
      case 79:  // End
        position_ = line_.size();
        return true;
      case 75:  // Left
        if (position_ > 0) --position_;
        return true;
      case 77:  // Right
        if (position_ < line_.size()) {
          ++position_;
        } else if (line_.size() >= kLineLimit) {
          beep();
        } else {
          insertText(" ");
        }
        return true;
      case 115:  // Ctrl-Left
        while (position_ > 0 && !isWordCharacter(line_[position_ - 1])) --position_;
        while (position_ > 0 && isWordCharacter(line_[position_ - 1])) --position_;
        return true;
      case 116:  // Ctrl-Right
        while (position_ < line_.size() && isWordCharacter(line_[position_])) ++position_;
        while (position_ < line_.size() && !isWordCharacter(line_[position_])) ++position_;
        return true;
      default:
        return false;
    }
  }

  [[noreturn]] void breakOff() {
    host::Device& dev = attachedDevice();
    for (int i = 0; i < kFlushLimit && !dev.pollKey().empty(); ++i) {
    }
    endAt(line_.size());
    putText("*Break*");
    presentScreen();
    // The terminal is given back before the program ends, so the text is shown on the normal
    // screen as well.
    dev.suspend();
    std::fputs("*Break*\n", stdout);
    std::fflush(stdout);
    stopProgram(kBreakStatus);
  }

  int startRow_;
  int startColumn_;
  std::string line_;
  std::size_t position_ = 0;
  bool insert_ = false;
};

}  // namespace

std::string editLine() {
  LineEditor editor;
  return editor.run();
}

}  // namespace tv::detail

#include "console/console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/fatal_stop.h"
#include "console/files.h"
#include "console/mouse_driver.h"
#include "console/mouse_driver_state.h"
#include "host/drives.h"
#include "host/headless_device.h"
#include "host/keys.h"
#include "host/text.h"

namespace tv {

using host::DosError;
using host::kScreenColumns;
using host::kScreenRows;

namespace {

constexpr int kScrollBottom = 24;  // rows 1 to 24 scroll; row 25 never does
constexpr std::size_t kLineLimit = 255;
constexpr int kBeepFrequency = 800;
constexpr double kBeepTicks = 1.0;
constexpr double kTicksPerSecond = 18.2;
// At most this many keys are thrown away when Ctrl-C empties the keyboard buffer; a device that
// keeps answering (a script that answers Esc when it is drained) must not hold the program.
constexpr int kFlushLimit = 256;

// The device, when none is attached, is one without a keyboard, so that nothing reaches a
// terminal that the program has not taken over.
host::HeadlessDevice& fallbackDevice() {
  static host::HeadlessDevice device;
  return device;
}

host::Device* device = nullptr;
std::vector<std::string> programArguments;

struct Screen {
  host::CellBuffer cells;
  int row = 1;
  // 81 after a character in column 80: the wrap happens only when another character follows, so
  // that a line end after a full row moves down by one row, not two.
  int column = 1;
  bool cursorVisible = false;
  int foreground = 7;
  int background = 0;
  int border = 0;
};

Screen screen;
float lastTimerReading = -1.0F;

std::uint8_t currentAttribute() { return host::attribute(screen.foreground, screen.background); }

void blankRow(int row) {
  for (int column = 1; column <= kScreenColumns; ++column) {
    screen.cells.at(row, column) = host::Cell{' ', currentAttribute()};
  }
}

void scrollUp() {
  for (int row = 1; row < kScrollBottom; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      screen.cells.at(row, column) = screen.cells.at(row + 1, column);
    }
  }
  blankRow(kScrollBottom);
}

// Column 1 of the next row. Row 25 has no next row and lies outside the scrolling area, so there
// the cursor goes back to column 1 of row 25 itself.
void nextRow() {
  if (screen.row == kScrollBottom) {
    scrollUp();
  } else if (screen.row < kScrollBottom) {
    ++screen.row;
  }
  screen.column = 1;
}

void putCharacter(char c) {
  if (screen.column > kScreenColumns) nextRow();
  screen.cells.at(screen.row, screen.column) =
      host::Cell{static_cast<std::uint8_t>(c), currentAttribute()};
  ++screen.column;
}

void checkRange(int value, int low, int high) {
  if (value < low || value > high) fatalStop(DosError::IllegalFunctionCall);
}

void beep() { attachedDevice().beep(kBeepFrequency, kBeepTicks); }

// The next key for the line editor; shows the screen and waits while none is waiting.
KeyCode waitForKey() {
  host::Device& dev = attachedDevice();
  for (;;) {
    KeyCode key = dev.pollKey();
    if (!key.empty()) return key;
    presentScreen();
    dev.waitForInput(false);
  }
}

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
  LineEditor() : startRow_(screen.row), startColumn_(std::min(screen.column, kScreenColumns)) {}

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
      screen.cells.at(place.row, place.column) =
          host::Cell{static_cast<std::uint8_t>(c), currentAttribute()};
    }
  }

  void showCursor() {
    keepOnScreen(position_);
    const Place place = placeOf(position_);
    screen.row = std::max(place.row, 1);
    screen.column = place.column;
    screen.cursorVisible = true;
  }

  void endAt(std::size_t index) {
    keepOnScreen(index);
    const Place place = placeOf(index);
    screen.row = std::max(place.row, 1);
    screen.column = place.column;
    screen.cursorVisible = false;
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
    stopProgram();
  }

  int startRow_;
  int startColumn_;
  std::string line_;
  std::size_t position_ = 0;
  bool insert_ = false;
};

}  // namespace

void attachDevice(host::Device& newDevice) {
  device = &newDevice;
  // A new device is a new machine: its screen starts blank, light grey on black.
  screen = Screen{};
  lastTimerReading = -1.0F;
  detail::resetMouseDriver();
}

host::Device& attachedDevice() { return device != nullptr ? *device : fallbackDevice(); }

bool deviceAttached() { return device != nullptr; }

void setProgramArguments(int argc, char** argv) {
  programArguments.clear();
  for (int i = 1; i < argc; ++i) programArguments.emplace_back(argv[i]);
}

const host::CellBuffer& screenBuffer() { return screen.cells; }

host::Cursor cursorState() {
  return host::Cursor{screen.row, std::min(screen.column, kScreenColumns), screen.cursorVisible};
}

void presentScreen() { attachedDevice().present(screen.cells, cursorState()); }

void setScreenMode() { screen.cursorVisible = false; }

void setScreenSize(int columns, int rows) {
  if (columns != kScreenColumns || rows != kScreenRows) fatalStop(DosError::IllegalFunctionCall);
}

void setColor(int foreground) {
  checkRange(foreground, 0, 15);
  screen.foreground = foreground;
  screen.cursorVisible = false;
}

void setColor(int foreground, int background) {
  checkRange(foreground, 0, 15);
  checkRange(background, 0, 7);
  screen.foreground = foreground;
  screen.background = background;
  screen.cursorVisible = false;
}

void setColor(int foreground, int background, int border) {
  checkRange(foreground, 0, 15);
  checkRange(background, 0, 7);
  checkRange(border, 0, 15);
  screen.foreground = foreground;
  screen.background = background;
  // A terminal has no surround to paint; the value is kept all the same.
  screen.border = border;
  screen.cursorVisible = false;
}

void locate(int row, int column) {
  checkRange(row, 1, kScreenRows);
  checkRange(column, 1, kScreenColumns);
  screen.row = row;
  screen.column = column;
  screen.cursorVisible = false;
}

void putText(std::string_view text) {
  screen.cursorVisible = false;
  for (const char c : text) putCharacter(c);
}

void putLine(std::string_view text) {
  putText(text);
  nextRow();
}

void clearScreen() {
  for (int row = 1; row <= kScreenRows; ++row) blankRow(row);
  screen.row = 1;
  screen.column = 1;
  screen.cursorVisible = false;
}

KeyCode readKey() {
  presentScreen();
  host::Device& dev = attachedDevice();
  KeyCode key = dev.pollKey();
  // The program polls in a loop; while no button is held nothing can change before the next
  // input, so block in the device until some arrives rather than spin.
  if (key.empty() && !mouseButtonDown()) {
    dev.waitForInput(false);
    key = dev.pollKey();
  }
  return key;
}

std::string readLine() {
  // After a character in column 80 the input starts where the next character would go.
  if (screen.column > kScreenColumns) nextRow();
  LineEditor editor;
  return editor.run();
}

void tone(int frequency, double durationTicks) { attachedDevice().beep(frequency, durationTicks); }

float timerSeconds() {
  host::Device& dev = attachedDevice();
  const auto reading = [&dev] {
    // The small addend keeps a time that lies exactly on a tick from being counted a tick short.
    const double ticks = std::floor(dev.secondsSinceMidnight() * kTicksPerSecond + 1e-9);
    return static_cast<float>(std::nearbyint(ticks / kTicksPerSecond * 100.0) / 100.0);
  };
  float value = reading();
  if (value == lastTimerReading) {
    // Only a loop waiting for the clock asks twice within one tick: let it sleep.
    presentScreen();
    dev.sleepOneTick();
    value = reading();
  }
  lastTimerReading = value;
  return value;
}

std::string commandTail() {
  std::string tail;
  if (const char* fromShell = std::getenv("TAVELORN_CMDTAIL"); fromShell != nullptr) {
    tail = fromShell;
  } else {
    for (std::size_t i = 0; i < programArguments.size(); ++i) {
      if (i > 0) tail.push_back(' ');
      tail += programArguments[i];
    }
  }
  tail.erase(0, std::min(tail.find_first_not_of(' '), tail.size()));
  tail.erase(std::min(tail.find_first_of(std::string_view("\0\r", 2)), tail.size()));
  return host::upperCased(tail);
}

void changeDirectory(std::string_view path) {
  switch (host::processDrives().changeDirectory(path)) {
    case DosError::None:
      return;
    case DosError::PathNotFound:
    case DosError::FileNotFound:
    case DosError::InvalidDrive:
    case DosError::BadFileName:
      fatalStop(DosError::PathNotFound);
    default:
      fatalStop(DosError::PathFileAccessError);
  }
}

void endProgram() {
  presentScreen();
  closeOpenFile();
  attachedDevice().suspend();
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace tv

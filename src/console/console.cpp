#include "console/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "console/console_state.h"
#include "console/fatal_stop.h"
#include "console/files.h"
#include "console/line_editor.h"
#include "console/mouse_driver.h"
#include "console/text_screen.h"
#include "host/clock.h"
#include "host/drives.h"
#include "host/home.h"
#include "host/keys.h"
#include "host/rounding.h"
#include "host/text.h"
#include "os/child_start.h"

namespace tv {

using detail::currentAttribute;
using detail::kScrollBottom;
using detail::screen;
using detail::scrollUp;
using host::DosError;
using host::kScreenColumns;
using host::kScreenRows;

namespace {

constexpr int kBeepFrequency = 800;
constexpr double kBeepTicks = 1.0;

// What the console runs on when no device was attached: it shows nothing and says so once, and
// every key is Esc, so a run without a screen ends as a Cancel would.
class NoTerminal final : public host::Device {
 public:
  void present(const host::CellBuffer&, const host::Cursor&) override { sayOnce(); }
  std::string pollKey() override {
    sayOnce();
    return keys::kEsc;
  }
  void waitForInput(bool) override {}
  bool hasMouse() const override { return false; }
  host::MouseReport pollMouse() override { return {}; }
  void beep(int, double) override {}
  void suspend() override {}
  bool isConsole() const override { return false; }
  void waitAnyKey() override {}

 private:
  void sayOnce() {
    if (std::exchange(detail::console.saidNoTerminal, true)) return;
    std::fputs("no terminal to show the chooser on: every key reads as Esc\n", stderr);
  }
};

host::Device& fallbackDevice() {
  static NoTerminal device;
  return device;
}

void blankRow(int row) {
  const host::Cell blank{' ', currentAttribute()};
  for (int column = 1; column <= kScreenColumns; ++column) screen().cells.at(row, column) = blank;
}

// Column 1 of the next row. Row 25 has no next row and lies outside the scrolling area, so there
// the cursor goes back to column 1 of row 25 itself.
void nextRow() {
  if (screen().row == kScrollBottom) {
    scrollUp();
  } else if (screen().row < kScrollBottom) {
    ++screen().row;
  }
  screen().column = 1;
}

void checkRange(int value, int low, int high) {
  if (value < low || value > high) fatalStop(DosError::IllegalFunctionCall);
}

}  // namespace

namespace detail {

ConsoleState console;

Screen& screen() { return console.screen; }

std::uint8_t currentAttribute() {
  return host::attribute(screen().foreground, screen().background);
}

void scrollUp() {
  for (int row = 1; row < kScrollBottom; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      screen().cells.at(row, column) = screen().cells.at(row + 1, column);
    }
  }
  blankRow(kScrollBottom);
}

void beep() { attachedDevice().beep(kBeepFrequency, kBeepTicks); }

KeyCode waitForKey() {
  host::Device& dev = attachedDevice();
  for (;;) {
    KeyCode key = dev.pollKey();
    if (!key.empty()) return key;
    presentScreen();
    detail::console.clockJustWaited = false;
    dev.waitForInput(false);
  }
}

bool takeClockWait() { return std::exchange(detail::console.clockJustWaited, false); }

}  // namespace detail

void attachDevice(host::Device& newDevice) {
  // A new device is a new machine: its screen starts blank, light grey on black, with no file
  // open, no save locked, no command runner and no stop under way, whatever an earlier run in
  // this process left. A file it left open is thrown away as the fatal stop throws it away.
  discardOpenFile();
  detail::console = detail::ConsoleState{};
  detail::console.device = &newDevice;
}

host::Device& attachedDevice() {
  host::Device* device = detail::console.device;
  return device != nullptr ? *device : fallbackDevice();
}

bool deviceAttached() { return detail::console.device != nullptr; }

void detachDevice() { detail::console.device = nullptr; }

void setProgramArguments(int argc, char** argv) {
  detail::console.programArguments.clear();
  for (int i = 1; i < argc; ++i) detail::console.programArguments.emplace_back(argv[i]);
}

const host::CellBuffer& screenBuffer() { return screen().cells; }

host::Cursor cursorState() {
  return host::Cursor{screen().row, std::min(screen().column, kScreenColumns),
                      screen().cursorVisible};
}

void presentScreen() { attachedDevice().present(screen().cells, cursorState()); }

void setScreenMode() { screen().cursorVisible = false; }

void setScreenSize(int columns, int rows) {
  if (columns != kScreenColumns || rows != kScreenRows) fatalStop(DosError::IllegalFunctionCall);
}

void setColor(int foreground) {
  checkRange(foreground, 0, 15);
  screen().foreground = foreground;
  screen().cursorVisible = false;
}

void setColor(int foreground, int background) {
  checkRange(foreground, 0, 15);
  checkRange(background, 0, 7);
  screen().foreground = foreground;
  screen().background = background;
  screen().cursorVisible = false;
}

void setColor(int foreground, int background, int border) {
  checkRange(foreground, 0, 15);
  checkRange(background, 0, 7);
  checkRange(border, 0, 15);
  screen().foreground = foreground;
  screen().background = background;
  // A terminal has no surround to paint; the value is kept all the same.
  screen().border = border;
  screen().cursorVisible = false;
}

void locate(int row, int column) {
  checkRange(row, 1, kScreenRows);
  checkRange(column, 1, kScreenColumns);
  screen().row = row;
  screen().column = column;
  screen().cursorVisible = false;
}

void putText(std::string_view text) {
  screen().cursorVisible = false;
  const std::uint8_t colour = currentAttribute();
  // A row at a time: the text moves to the next row only once this one is full.
  while (!text.empty()) {
    if (screen().column > kScreenColumns) nextRow();
    const std::size_t run =
        std::min(text.size(), static_cast<std::size_t>(kScreenColumns - screen().column + 1));
    for (std::size_t i = 0; i < run; ++i) {
      screen().cells.at(screen().row, screen().column + static_cast<int>(i)) =
          host::Cell{static_cast<std::uint8_t>(text[i]), colour};
    }
    screen().column += static_cast<int>(run);
    text.remove_prefix(run);
  }
}

void putLine(std::string_view text) {
  putText(text);
  nextRow();
}

void clearScreen() {
  for (int row = 1; row <= kScreenRows; ++row) blankRow(row);
  screen().row = 1;
  screen().column = 1;
  screen().cursorVisible = false;
}

KeyCode readKey() {
  presentScreen();
  host::Device& dev = attachedDevice();
  // A timer reading after a key read is a new question, not a loop waiting for the clock: the
  // pace wait that follows a pass must not sleep a tick on its first reading.
  detail::console.lastTimerReading = -1.0F;
  KeyCode key = dev.pollKey();
  // The program polls in a loop; while no button is held nothing can change before the next
  // input, so block in the device until some arrives rather than spin.
  if (key.empty() && !mouseButtonDown()) {
    detail::console.clockJustWaited = false;
    dev.waitForInput(false);
    key = dev.pollKey();
  }
  return key;
}

std::string readLine() {
  // After a character in column 80 the input starts where the next character would go.
  if (screen().column > kScreenColumns) nextRow();
  return detail::editLine();
}

void tone(int frequency, double durationTicks) { attachedDevice().beep(frequency, durationTicks); }

void beep() { detail::beep(); }

float timerSeconds() {
  host::Device& dev = attachedDevice();
  const auto reading = [&dev] {
    const double ticks = host::ticksAt(dev.secondsSinceMidnight());
    return static_cast<float>(host::nearestEven(ticks / host::kTicksPerSecond * 100.0) / 100.0);
  };
  float value = reading();
  if (value == detail::console.lastTimerReading) {
    // Only a loop waiting for the clock asks twice within one tick: let it sleep.
    presentScreen();
    dev.sleepOneTick();
    detail::console.clockJustWaited = true;
    value = reading();
  }
  detail::console.lastTimerReading = value;
  return value;
}

std::string commandTail() {
  std::string tail;
  if (const char* fromShell = std::getenv(std::string(host::kCommandTailVariable).c_str());
      fromShell != nullptr) {
    tail = fromShell;
  } else {
    for (std::size_t i = 0; i < detail::console.programArguments.size(); ++i) {
      if (i > 0) tail.push_back(' ');
      tail += detail::console.programArguments[i];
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

void finishProgram() {
  if (attachedDevice().showsLastFrame()) presentScreen();
  closeOpenFile();
  attachedDevice().suspend();
  std::fflush(stdout);
}

void endProgram() {
  finishProgram();
  os::leaveProgram(0);
}

}  // namespace tv

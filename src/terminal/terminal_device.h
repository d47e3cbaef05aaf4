#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/device.h"
#include "terminal/input_decoder.h"
#include "terminal/terminal_renderer.h"
#include "terminal/terminal_signals.h"

namespace tv::host {

// How one PC colour attribute is shown on a terminal. Terminals number their colours red = 1,
// blue = 4, the PC blue = 1, red = 4; colours 8 to 15 are the bright ones on a 16-colour
// terminal, and on an 8-colour one a bright foreground becomes bold.
struct TerminalColour {
  short foreground = 0;
  short background = 0;
  bool bold = false;
  friend bool operator==(const TerminalColour&, const TerminalColour&) = default;
};
short cursesColourOf(int pcColour);
TerminalColour terminalColourOf(std::uint8_t attr, bool sixteenColours);

// On a terminal that cannot show Unicode, the ASCII stand-in for a code page 437 byte that keeps
// boxes and arrows readable (elsewhere the byte's glyph is host::cp437ToUtf8's).
char asciiStandInOf(std::uint8_t code);

// The VT100 alternate-character-set letters that draw a code page 437 line, block or arrow, the
// best first, for a terminal to take the first it has ("q" for ─, "l" for ┌, "0a" for █: the
// solid block, else the checkerboard; "a" for a double line such as ═); empty when there is none.
std::string_view acsLettersOf(std::uint8_t code);

// 25 ms, or ESCDELAY (milliseconds) when it holds a number.
std::chrono::milliseconds escapeDelay(const char* escdelay);

// The name the user knows the chooser by, for its messages: `tv` when tv started the run (it
// always sets the host-name map for it), else `tvchoose`.
std::string_view chooserName();

// What a user sees instead of the screen when the terminal cannot show it; empty when it can.
std::string terminalProblem(bool isTerminal, int columns, int rows);

// How far a screen of `screenCells` stands from the edge of a terminal of `terminalCells` (rows
// or columns) when centred, as dialog centres its box: half the room left over, rounded down.
constexpr int centredOffset(int terminalCells, int screenCells) {
  return terminalCells > screenCells ? (terminalCells - screenCells) / 2 : 0;
}

// Whether a key acts while the terminal is too small to show the screen: only the ways out (Esc,
// Ctrl-C; Ctrl-Z is the device's own).
bool passesWhileTooSmall(std::string_view keyCode);

class TerminalDevice;
struct OpenedTerminal {
  std::unique_ptr<TerminalDevice> device;
  std::string error;  // set when there is no device
};

// The real terminal: the 80x25 buffer drawn by the device's own renderer on the output
// descriptor (the terminal described by terminfo), keys and xterm mouse reports read from the
// input descriptor. One at a time per process.
class TerminalDevice final : public Device {
 public:
  static OpenedTerminal open(int inputFd, int outputFd);
  ~TerminalDevice() override;

  void present(const CellBuffer& screen, const Cursor& cursor) override;
  std::string pollKey() override;
  void waitForInput(bool buttonDown) override;
  bool hasMouse() const override { return true; }
  MouseReport pollMouse() override;
  void beep(int frequency, double ticks) override;
  void sleepOneTick() override;
  void suspend() override;
  bool showsLastFrame() const override;
  bool isConsole() const override;
  void waitAnyKey() override;
  // How many cells the last present sent: only those that changed.
  int cellsHandedOver() const { return cellsHandedOver_; }

  // Every end signal gives the terminal back, fires the launch guard and ends the program, and a
  // SIGTSTP from outside gives the terminal back until the program continues. Installed before
  // the device opens, so that no end signal finds the terminal raw and nothing to restore it;
  // until then they give back nothing.
  static void installEndSignalHandlers();

 private:
  TerminalDevice(int inputFd, int outputFd);
  // Mouse reports on, and the terminal marked as taken for the signal handlers and the exit.
  void take();

  // Reads what is waiting, up to `timeoutMs` (-1: until something arrives); handles a resize
  // and a continue after a stop.
  void pump(int timeoutMs);
  void readInput();
  void resume();
  // Ctrl-Z: the terminal goes back, the job stops; the whole picture again when it goes on.
  void stopJob();
  void takeBackAfterStop();
  std::chrono::steady_clock::time_point nextTickDeadline();
  void redrawAll();
  // The visible part of the screen and where it stands on the terminal, from the terminal's size.
  void fitToTerminal();
  // The strings that take the screen at the start and on a resume (everything after that is the
  // renderer's), and those that give it back.
  void setUpScreen();
  void restoreScreen();
  void send();
  // What is queued (a bell) goes out before anything that can wait.
  void sendQueued();

  int inputFd_;
  int outputFd_;
  bool described_ = false;  // terminfo loaded for this device
  termios programModes_{};
  bool suspended_ = false;
  bool sixteenColours_ = false;
  bool unicode_ = true;
  int terminalRows_ = kScreenRows;
  int terminalColumns_ = kScreenColumns;
  int visibleRows_ = kScreenRows;
  int visibleColumns_ = kScreenColumns;
  bool tooSmall_ = false;  // shrunk below 80x24 while running: a notice instead of the picture
  CellBuffer shown_;
  bool hasPicture_ = false;
  int cellsHandedOver_ = 0;
  Cursor shownCursor_;
  TerminalRenderer renderer_;
  std::string out_;
  InputDecoder decoder_;
  MouseReport mouse_;
  std::chrono::steady_clock::time_point lastByte_;
  std::chrono::milliseconds escDelay_;
};

}  // namespace tv::host

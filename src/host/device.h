#pragma once

#include <cstddef>
#include <string>

#include "host/cell_buffer.h"
#include "host/clock.h"

namespace tv::host {

struct Cursor {
  int row = 1;
  int column = 1;
  bool visible = false;
};

// Mouse state as the device sees it: buttons down (bit 0 left, bit 1 right, bit 2 middle) and
// the 1-based cell under the pointer.
struct MouseReport {
  int buttons = 0;
  int row = 1;
  int column = 1;
  friend bool operator==(const MouseReport&, const MouseReport&) = default;
};

// Of the first `available` mouse reports waiting in `pending` (oldest first), how many the next
// poll takes: a press
// or a release (the buttons differ from `lastButtons`) alone, so that none is lost; a run of
// motion (the buttons as they were) whole, the newest of it standing for all.
template <typename Pending, typename ButtonsOf>
std::size_t mouseReportsToTake(const Pending& pending, std::size_t available, int lastButtons,
                               ButtonsOf buttonsOf) {
  if (available == 0) return 0;
  if (buttonsOf(pending[0]) != lastButtons) return 1;
  std::size_t count = 1;
  while (count < available && buttonsOf(pending[count]) == lastButtons) ++count;
  return count;
}

// What the console needs of a screen, keyboard, mouse, speaker and clock. The terminal device
// and the headless device used by tests are its two implementations.
class Device {
 public:
  Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  virtual ~Device() = default;

  // Shows the buffer and the cursor as they now stand; sends only cells that changed.
  virtual void present(const CellBuffer& screen, const Cursor& cursor) = 0;

  // The next waiting key as a KeyCode (one character, or NUL and a scan code); empty when no key
  // is waiting. Never blocks.
  virtual std::string pollKey() = 0;

  // Blocks until input is pending: a key or a change of the mouse state. With a button down it
  // returns at the next clock-tick boundary at the latest, even without input. Costs nothing
  // while it waits.
  virtual void waitForInput(bool buttonDown) = 0;

  // False when there is no mouse; pollMouse then is never called.
  virtual bool hasMouse() const = 0;
  // The newest mouse state: a run of motion reports waiting is taken whole, presses and
  // releases one at a time.
  virtual MouseReport pollMouse() = 0;

  // The time of day in seconds since local midnight, as precise as the device has it.
  virtual double secondsSinceMidnight() { return localSecondsSinceMidnight(); }
  // Blocks until the next clock-tick boundary (ticks of 1/18.2 s from midnight), so that
  // secondsSinceMidnight() has moved on into the next tick; never a whole tick from now.
  virtual void sleepOneTick() { sleepToNextTick(); }

  // The speaker: the terminal rings its bell.
  virtual void beep(int frequency, double ticks) = 0;

  // Gives the real terminal back as it was (for the fatal stop and for program end); idempotent.
  virtual void suspend() = 0;
  // False when what is on the screen as the program ends is never seen: a terminal's alternate
  // screen, which giving it back leaves.
  virtual bool showsLastFrame() const { return true; }

  // True when the device is the user's console: the fatal stop then asks for a key.
  virtual bool isConsole() const = 0;
  // After suspend(): a short pause, so that a key already on its way does not dismiss what was
  // just printed unread, then empties the keyboard buffer and waits for one key. Nothing typed
  // from the start of the pause on is echoed.
  virtual void waitAnyKey() = 0;
};

}  // namespace tv::host

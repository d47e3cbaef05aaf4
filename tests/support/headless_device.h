#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "host/device.h"

namespace tv::host {

// Thrown when a program keeps asking for keys that the script does not have (Esc, or nothing
// while only mouse states remain and none is taken): a loop that such answers do not end (the
// line editor goes on after Esc) fails the test that drives it instead of hanging it.
class ScriptExhausted : public std::runtime_error {
 public:
  ScriptExhausted() : std::runtime_error("headless device: the key script ran out") {}
};

// The cell buffer with scripted keys, mouse states and clock, for tests. Nothing in it waits on a
// real clock.
class HeadlessDevice : public Device {
 public:
  struct Beep {
    int frequency = 0;
    double ticks = 0;
    friend bool operator==(const Beep&, const Beep&) = default;
  };

  static constexpr double kTickSeconds = host::kTickSeconds;
  // How many answers in a row without a scripted key or a mouse state taken in between a program
  // gets before ScriptExhausted.
  static constexpr int kDrainedAnswers = 1000;

  HeadlessDevice() = default;

  // Keys: each KeyCode as given; text as one key per byte.
  void pushKey(std::string_view keyCode);
  void pushKeys(const std::vector<std::string>& keyCodes);
  void pushText(std::string_view text);
  std::size_t keysWaiting() const { return keys_.size(); }

  // Mouse states, one consumed by each pollMouse.
  void pushMouse(MouseReport report);
  // Reports that a terminal sent in one burst: pollMouse takes them as the terminal device
  // does, a run of motion at once.
  void pushMouseReports(const std::vector<MouseReport>& reports);
  void setHasMouse(bool present) { hasMouse_ = present; }
  std::size_t mouseStatesWaiting() const { return mice_.size(); }

  // The clock: seconds since midnight at which it stands; sleepOneTick moves it on a tick (the
  // reading moves to the next tick, as at a boundary). A wait with a button held still (the
  // next state the same as the last) runs to the next tick boundary, as on a terminal, which
  // sends nothing for a button held still.
  void setTime(double secondsSinceMidnight) { time_ = secondsSinceMidnight; }
  int ticksSlept() const { return ticksSlept_; }

  const std::vector<Beep>& beeps() const { return beeps_; }
  int presents() const { return presents_; }
  const CellBuffer& lastPicture() const { return lastPicture_; }
  const Cursor& lastCursor() const { return lastCursor_; }
  // How often each kind of wait was asked for.
  int idleWaits() const { return idleWaits_; }
  int buttonWaits() const { return buttonWaits_; }
  int suspends() const { return suspends_; }

  void present(const CellBuffer& screen, const Cursor& cursor) override;
  // The next scripted key; empty while only mouse states remain; Esc once both are drained.
  std::string pollKey() override;
  void waitForInput(bool buttonDown) override;
  bool hasMouse() const override { return hasMouse_; }
  // The next scripted state; once they are used up, the last position with no button down.
  MouseReport pollMouse() override;
  double secondsSinceMidnight() override;
  void sleepOneTick() override;
  void beep(int frequency, double ticks) override;
  void suspend() override { ++suspends_; }
  bool isConsole() const override { return false; }
  void waitAnyKey() override;

 private:
  std::deque<std::string> keys_;
  struct ScriptedMouse {
    MouseReport report;
    bool burst = false;  // sent with its neighbours in one burst
  };
  std::deque<ScriptedMouse> mice_;
  MouseReport lastMouse_;
  bool hasMouse_ = false;
  double time_ = 0;
  int ticksSlept_ = 0;
  int drainedAnswers_ = 0;
  std::vector<Beep> beeps_;
  int presents_ = 0;
  CellBuffer lastPicture_;
  Cursor lastCursor_;
  int idleWaits_ = 0;
  int buttonWaits_ = 0;
  int suspends_ = 0;
};

}  // namespace tv::host

#include "support/headless_device.h"

#include <utility>

#include "host/clock.h"
#include "host/keys.h"
#include "host/rounding.h"

namespace tv::host {

namespace {
constexpr double kSecondsPerDay = 86400.0;
}

void HeadlessDevice::pushKey(std::string_view keyCode) {
  keys_.emplace_back(keyCode);
  drainedAnswers_ = 0;
}

void HeadlessDevice::pushKeys(const std::vector<std::string>& keyCodes) {
  for (const std::string& keyCode : keyCodes) pushKey(keyCode);
}

void HeadlessDevice::pushText(std::string_view text) {
  for (const char c : text) pushKey(std::string_view(&c, 1));
}

void HeadlessDevice::pushMouse(MouseReport report) {
  mice_.push_back({report, false});
  drainedAnswers_ = 0;
}

void HeadlessDevice::pushMouseReports(const std::vector<MouseReport>& reports) {
  for (const MouseReport& report : reports) mice_.push_back({report, true});
  drainedAnswers_ = 0;
}

void HeadlessDevice::present(const CellBuffer& screen, const Cursor& cursor) {
  ++presents_;
  lastPicture_ = screen;
  lastCursor_ = cursor;
}

std::string HeadlessDevice::pollKey() {
  if (!keys_.empty()) {
    std::string key = std::move(keys_.front());
    keys_.pop_front();
    return key;
  }
  if (++drainedAnswers_ > kDrainedAnswers) throw ScriptExhausted();
  if (!mice_.empty()) return {};
  return keys::kEsc;
}

void HeadlessDevice::waitForInput(bool buttonDown) {
  // Scripted input is always already there: nothing to wait for, except that a terminal sends
  // nothing for a button held still, so there the wait ends at the tick boundary.
  if (!buttonDown) {
    ++idleWaits_;
    return;
  }
  ++buttonWaits_;
  const bool heldStill = keys_.empty() && !mice_.empty() && mice_.front().report == lastMouse_;
  if (heldStill) time_ = nextTickBoundary(time_);
}

MouseReport HeadlessDevice::pollMouse() {
  if (!mice_.empty()) {
    std::size_t take = 1;
    if (mice_.front().burst) {
      std::size_t inBurst = 0;
      while (inBurst < mice_.size() && mice_[inBurst].burst) ++inBurst;
      take = mouseReportsToTake(mice_, inBurst, lastMouse_.buttons,
                                [](const ScriptedMouse& m) { return m.report.buttons; });
    }
    lastMouse_ = mice_[take - 1].report;
    mice_.erase(mice_.begin(), mice_.begin() + static_cast<std::ptrdiff_t>(take));
    drainedAnswers_ = 0;
    return lastMouse_;
  }
  lastMouse_.buttons = 0;
  return lastMouse_;
}

double HeadlessDevice::secondsSinceMidnight() {
  const double seconds = time_ - wholeBelow(time_ / kSecondsPerDay) * kSecondsPerDay;
  return seconds < 0 ? seconds + kSecondsPerDay : seconds;
}

void HeadlessDevice::sleepOneTick() {
  time_ += kTickSeconds;
  ++ticksSlept_;
}

void HeadlessDevice::beep(int frequency, double ticks) { beeps_.push_back({frequency, ticks}); }

void HeadlessDevice::waitAnyKey() {
  if (!keys_.empty()) keys_.pop_front();
}

}  // namespace tv::host

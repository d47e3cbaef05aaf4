#include "host/headless_device.h"

#include <cmath>
#include <utility>

#include "host/keys.h"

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
  mice_.push_back(report);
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
  // Scripted input is always already there: nothing to wait for.
  if (buttonDown) {
    ++buttonWaits_;
  } else {
    ++idleWaits_;
  }
}

MouseReport HeadlessDevice::pollMouse() {
  if (!mice_.empty()) {
    lastMouse_ = mice_.front();
    mice_.pop_front();
    drainedAnswers_ = 0;
    return lastMouse_;
  }
  lastMouse_.buttons = 0;
  return lastMouse_;
}

double HeadlessDevice::secondsSinceMidnight() {
  const double seconds = std::fmod(time_, kSecondsPerDay);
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

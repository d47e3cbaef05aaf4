#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "host/device.h"

namespace tv::host {

// Turns the bytes a terminal sends into KeyCodes and mouse states. Ctrl-\ is Ctrl-C; Ctrl-Z is
// no key but a request to stop the job, for the device to answer. Pure: it never reads a
// clock or a file, so the caller decides when a lone Esc has waited long enough (timeOut()).
class InputDecoder {
 public:
  void add(std::uint8_t byte);
  // No byte followed within the Esc delay: a lone Esc becomes the Esc key, and an unfinished
  // sequence (a key sent too slowly to be told from typing) is dropped.
  void timeOut();
  // True while bytes of an unfinished sequence are held back, waiting for more or a timeout.
  bool waiting() const { return state_ != State::Ground || utf8Needed_ > 0; }

  bool hasKey() const { return !keys_.empty(); }
  // True once after a Ctrl-Z.
  bool takeStopRequest() { return std::exchange(stopAsked_, false); }
  std::string takeKey();
  bool hasMouse() const { return !mouse_.empty(); }
  // Where the screen's top left cell stands on the terminal (0-based): mouse reports give places
  // on the screen, one beside it as the screen's nearest edge.
  void setOrigin(int row, int column) {
    originRow_ = row;
    originColumn_ = column;
  }
  // Each press, release and drag, in order, with the buttons down after it.
  MouseReport takeMouse();
  // The next state a poll should see, after one that had `lastButtons` down: a press or a
  // release by itself, or the newest of a run of drags, so that a burst drains at once.
  MouseReport takeNewestMouse(int lastButtons);

 private:
  enum class State { Ground, Escape, Csi, Ss3, LinuxFunction, X10Mouse };

  void ground(std::uint8_t byte);
  void finishCsi(std::uint8_t final);
  void finishSs3(std::uint8_t final);
  void sgrMouse(std::uint8_t final);
  void mouseEvent(int code, int column, int row, bool release);
  void emit(std::string key) { keys_.push_back(std::move(key)); }

  State state_ = State::Ground;
  std::string params_;
  std::string x10_;
  std::uint32_t utf8Value_ = 0;
  int utf8Needed_ = 0;
  int buttons_ = 0;
  int originRow_ = 0;
  int originColumn_ = 0;
  bool stopAsked_ = false;
  std::deque<std::string> keys_;
  std::deque<MouseReport> mouse_;
};

// The code page 437 byte whose glyph is this Unicode character, or -1 when there is none.
// Control codes are never the answer: the glyphs of codes below 32 are not typed text.
int unicodeToCp437(std::uint32_t codePoint);

}  // namespace tv::host

#pragma once

#include <string>

namespace tv::keys {

// KeyCodes of the keys the chooser and the line editor know: one character, or NUL followed by
// the BIOS scan code for a key that produces no character.
inline std::string extended(unsigned char scanCode) {
  return std::string(1, '\0') + static_cast<char>(scanCode);
}

inline const std::string kCtrlC = "\x03";
inline const std::string kBackspace = "\x08";
inline const std::string kTab = "\x09";
inline const std::string kEnter = "\x0D";
inline const std::string kEsc = "\x1B";

inline const std::string kShiftTab = extended(15);
inline const std::string kHome = extended(71);
inline const std::string kUp = extended(72);
inline const std::string kPgUp = extended(73);
inline const std::string kLeft = extended(75);
inline const std::string kRight = extended(77);
inline const std::string kEnd = extended(79);
inline const std::string kDown = extended(80);
inline const std::string kPgDn = extended(81);
inline const std::string kIns = extended(82);
inline const std::string kDel = extended(83);
inline const std::string kCtrlLeft = extended(115);
inline const std::string kCtrlRight = extended(116);
inline const std::string kCtrlEnd = extended(117);
inline const std::string kF1 = extended(59);  // F1 to F10 are 59 to 68; F11 133, F12 134

}  // namespace tv::keys

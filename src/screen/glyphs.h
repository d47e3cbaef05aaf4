#pragma once

#include <string>

namespace tv::glyph {

// Code page 437 bytes that the screen is drawn with.
inline constexpr char kUpArrow = '\x18';
inline constexpr char kDownArrow = '\x19';
inline constexpr char kVertical = '\xB3';          // │
inline constexpr char kLeftTee = '\xB4';           // ┤
inline constexpr char kDoubleLeftTee = '\xB5';     // ╡
inline constexpr char kTopRight = '\xBF';          // ┐
inline constexpr char kBottomLeft = '\xC0';        // └
inline constexpr char kUpTee = '\xC1';             // ┴
inline constexpr char kDownTee = '\xC2';           // ┬
inline constexpr char kRightTee = '\xC3';          // ├
inline constexpr char kHorizontal = '\xC4';        // ─
inline constexpr char kDoubleRightTee = '\xC6';    // ╞
inline constexpr char kDoubleHorizontal = '\xCD';  // ═
inline constexpr char kBottomRight = '\xD9';       // ┘
inline constexpr char kTopLeft = '\xDA';           // ┌
inline constexpr char kFullBlock = '\xDB';         // █
inline constexpr char kLowerHalf = '\xDC';         // ▄
inline constexpr char kUpperHalf = '\xDF';         // ▀

inline std::string repeated(char c, int count) {
  return std::string(static_cast<std::size_t>(count > 0 ? count : 0), c);
}

}  // namespace tv::glyph

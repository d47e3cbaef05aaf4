#include "terminal/input_decoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <vector>

#include "host/cell_buffer.h"
#include "host/keys.h"
#include "os/posix.h"

namespace tv::host {

namespace {

// BIOS scan codes of the Ctrl forms that keys.h does not name; the chooser ignores them, the
// line editor beeps at them, as it does on a PC.
constexpr unsigned char kCtrlUp = 141;
constexpr unsigned char kCtrlDown = 145;
constexpr unsigned char kCtrlHome = 119;
constexpr unsigned char kCtrlPgUp = 132;
constexpr unsigned char kCtrlPgDn = 118;
constexpr unsigned char kCtrlIns = 146;
constexpr unsigned char kCtrlDel = 147;

constexpr std::size_t kMaxParams = 32;

const std::map<std::uint32_t, std::uint8_t>& glyphTable() {
  static const std::map<std::uint32_t, std::uint8_t> table = [] {
    std::map<std::uint32_t, std::uint8_t> built;
    for (int code = 128; code <= 255; ++code) {
      const auto byte = static_cast<std::uint8_t>(code);
      if (auto point = os::decodeUtf8(cp437ToUtf8(byte))) built.emplace(*point, byte);
    }
    return built;
  }();
  return table;
}

// "1;5" -> {1, 5}; nullopt when anything but digits and semicolons is present.
std::optional<std::vector<int>> numbers(const std::string& text) {
  std::vector<int> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    int value = 0;
    if (end > start) {
      auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, value);
      if (ec != std::errc() || ptr != text.data() + end) return std::nullopt;
    }
    out.push_back(value);
    start = end + 1;
  }
  return out;
}

bool ctrlIn(int modifier) { return modifier >= 2 && ((modifier - 1) & 4) != 0; }

// The cursor-block key named by an xterm final letter, plain or with Ctrl.
std::optional<std::string> cursorKey(std::uint8_t final, bool ctrl) {
  switch (final) {
    case 'A':
      return ctrl ? keys::extended(kCtrlUp) : keys::kUp;
    case 'B':
      return ctrl ? keys::extended(kCtrlDown) : keys::kDown;
    case 'C':
      return ctrl ? keys::kCtrlRight : keys::kRight;
    case 'D':
      return ctrl ? keys::kCtrlLeft : keys::kLeft;
    case 'H':
      return ctrl ? keys::extended(kCtrlHome) : keys::kHome;
    case 'F':
      return ctrl ? keys::kCtrlEnd : keys::kEnd;
    default:
      return std::nullopt;
  }
}

// The editing-block key of a "ESC [ n ~" sequence.
std::optional<std::string> tildeKey(int number, bool ctrl) {
  switch (number) {
    case 1:
    case 7:
      return ctrl ? keys::extended(kCtrlHome) : keys::kHome;
    case 2:
      return ctrl ? keys::extended(kCtrlIns) : keys::kIns;
    case 3:
      return ctrl ? keys::extended(kCtrlDel) : keys::kDel;
    case 4:
    case 8:
      return ctrl ? keys::kCtrlEnd : keys::kEnd;
    case 5:
      return ctrl ? keys::extended(kCtrlPgUp) : keys::kPgUp;
    case 6:
      return ctrl ? keys::extended(kCtrlPgDn) : keys::kPgDn;
    default:
      return std::nullopt;  // function keys, paste brackets
  }
}

}  // namespace

int unicodeToCp437(std::uint32_t codePoint) {
  if (codePoint >= 32 && codePoint < 127) return static_cast<int>(codePoint);
  const auto& table = glyphTable();
  auto found = table.find(codePoint);
  return found == table.end() ? -1 : found->second;
}

std::string InputDecoder::takeKey() {
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

MouseReport InputDecoder::takeMouse() {
  MouseReport report = mouse_.front();
  mouse_.pop_front();
  return report;
}

MouseReport InputDecoder::takeNewestMouse(int lastButtons) {
  if (mouse_.empty()) return MouseReport{};  // only asked for while hasMouse()
  const std::size_t count = mouseReportsToTake(mouse_, mouse_.size(), lastButtons,
                                               [](const MouseReport& r) { return r.buttons; });
  MouseReport report = mouse_[count - 1];
  mouse_.erase(mouse_.begin(), mouse_.begin() + static_cast<std::ptrdiff_t>(count));
  return report;
}

void InputDecoder::add(std::uint8_t byte) {
  switch (state_) {
    case State::Ground:
      ground(byte);
      return;
    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
        params_.clear();
      } else if (byte == 'O') {
        state_ = State::Ss3;
        params_.clear();
      } else if (byte == 0x1B) {
        emit(keys::kEsc);  // the first of two Escs stands alone
      } else {
        // Alt with a key: a PC gives scan codes the chooser has no use for.
        state_ = State::Ground;
      }
      return;
    case State::Csi:
      if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::Ground;
        if (params_.empty() && byte == 'M') {
          state_ = State::X10Mouse;
          x10_.clear();
        } else if (params_.empty() && byte == '[') {
          state_ = State::LinuxFunction;
        } else {
          finishCsi(byte);
        }
      } else if (byte >= 0x20 && byte <= 0x3F) {
        if (params_.size() < kMaxParams)
          params_ += static_cast<char>(byte);
        else
          params_ = "!";  // too long to be a key: marks the sequence as unknown
      } else {
        state_ = State::Ground;
        add(byte);
      }
      return;
    case State::Ss3:
      if ((byte >= '0' && byte <= '9') || byte == ';') {
        if (params_.size() < kMaxParams) params_ += static_cast<char>(byte);
      } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::Ground;
        finishSs3(byte);
      } else {
        state_ = State::Ground;
        add(byte);
      }
      return;
    case State::LinuxFunction:
      state_ = State::Ground;  // ESC [ [ A..E: F1 to F5 of the Linux console
      return;
    case State::X10Mouse:
      x10_ += static_cast<char>(byte);
      if (x10_.size() == 3) {
        state_ = State::Ground;
        const auto b = [this](std::size_t i) { return static_cast<std::uint8_t>(x10_[i]) - 32; };
        const int code = b(0);
        mouseEvent(code, b(1), b(2), (code & 3) == 3 && (code & 32) == 0);
      }
      return;
  }
}

void InputDecoder::ground(std::uint8_t byte) {
  if (utf8Needed_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      utf8Value_ = (utf8Value_ << 6) | (byte & 0x3Fu);
      if (--utf8Needed_ == 0) {
        int code = unicodeToCp437(utf8Value_);
        if (code >= 0) emit(std::string(1, static_cast<char>(code)));
      }
      return;
    }
    utf8Needed_ = 0;  // a broken sequence is dropped; this byte starts afresh
  }
  if (byte == 0x1B) {
    state_ = State::Escape;
  } else if (byte == '\r' || byte == '\n') {
    emit(keys::kEnter);
  } else if (byte == 0x7F || byte == 0x08) {
    emit(keys::kBackspace);
  } else if (byte == '\t') {
    emit(keys::kTab);
  } else if (byte == 0x03 || byte == 0x1C) {
    emit(keys::kCtrlC);  // Ctrl-\ is a way out as Ctrl-C is
  } else if (byte == 0x1A) {
    stopAsked_ = true;
  } else if (byte >= 32 && byte < 127) {
    emit(std::string(1, static_cast<char>(byte)));
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    utf8Value_ = byte & 0x1Fu;
    utf8Needed_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8Value_ = byte & 0x0Fu;
    utf8Needed_ = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8Value_ = byte & 0x07u;
    utf8Needed_ = 3;
  }
  // Other control codes and stray bytes are not keys the system knows.
}

void InputDecoder::timeOut() {
  if (state_ == State::Escape) emit(keys::kEsc);
  state_ = State::Ground;
  utf8Needed_ = 0;
}

void InputDecoder::finishCsi(std::uint8_t final) {
  if (!params_.empty() && params_[0] == '<') {
    if (final == 'M' || final == 'm') sgrMouse(final);
    return;
  }
  auto values = numbers(params_);
  if (!values) return;
  const int first = values->empty() ? 0 : (*values)[0];
  const int modifier = values->size() >= 2 ? (*values)[1] : 1;
  if (final == 'Z') {
    emit(keys::kShiftTab);
  } else if (final == '~' || final == '^' || final == '$' || final == '@') {
    // rxvt marks Ctrl with '^' and Shift with '$' where xterm uses a modifier parameter.
    if (auto key = tildeKey(first, ctrlIn(modifier) || final == '^')) emit(*key);
  } else if (auto key = cursorKey(final, ctrlIn(modifier))) {
    emit(*key);
  }
}

void InputDecoder::finishSs3(std::uint8_t final) {
  auto values = numbers(params_);
  const int modifier = values && !values->empty() ? values->back() : 1;
  if (auto key = cursorKey(final, ctrlIn(modifier))) {
    emit(*key);
    return;
  }
  switch (final) {
    case 'a':
      emit(keys::extended(kCtrlUp));
      return;  // rxvt's Ctrl-arrows
    case 'b':
      emit(keys::extended(kCtrlDown));
      return;
    case 'c':
      emit(keys::kCtrlRight);
      return;
    case 'd':
      emit(keys::kCtrlLeft);
      return;
    case 'M':
      emit(keys::kEnter);
      return;  // keypad Enter in application mode
    case 'X':
      emit("=");
      return;
    default:
      break;
  }
  // The keypad's application-mode digits and operators: "*+,-./" then "0" to "9".
  if (final >= 'j' && final <= 'y') {
    static constexpr std::string_view kKeypad = "*+,-./0123456789";
    emit(std::string(1, kKeypad[static_cast<std::size_t>(final - 'j')]));
  }
  // P, Q, R, S: F1 to F4, ignored like every function key.
}

void InputDecoder::sgrMouse(std::uint8_t final) {
  auto values = numbers(params_.substr(1));
  if (!values || values->size() != 3) return;
  mouseEvent((*values)[0], (*values)[1], (*values)[2], final == 'm');
}

void InputDecoder::mouseEvent(int code, int column, int row, bool release) {
  if (code < 0 || (code & (64 | 128)) != 0) return;            // wheel and extra buttons
  static constexpr std::array<int, 4> kDosBit = {1, 4, 2, 0};  // left, middle, right, none
  const int bit = kDosBit[static_cast<std::size_t>(code & 3)];
  if (release) {
    buttons_ = (code & 3) == 3 ? 0 : buttons_ & ~bit;
  } else {
    buttons_ |= bit;  // a drag holds its button; this also makes up for a press that was missed
  }
  MouseReport report;
  report.buttons = buttons_;
  report.column = std::clamp(column - originColumn_, 1, kScreenColumns);
  report.row = std::clamp(row - originRow_, 1, kScreenRows);
  mouse_.push_back(report);
}

}  // namespace tv::host

#include "terminal/terminal_device.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "host/clock.h"
#include "os/posix.h"
#include "os/retry.h"
#include "terminal/terminal_description.h"
#include "terminal/terminal_signals.h"
#include "terminal/terminfo.h"

namespace tv::host {

namespace {

constexpr std::string_view kMouseOn = "\x1b[?1002h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1002l";
// How long "Hit any key" stays up before a key can dismiss it.
constexpr long kAnyKeyPauseNanoseconds = 500'000'000L;

bool windowSize(int fd, int& columns, int& rows) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

// Keys are read raw (Ctrl-C, Ctrl-\ and Ctrl-Z arrive as keys, Enter as a CR), nothing is
// echoed, and output goes out as the renderer writes it (no CR added to a line feed).
termios programModes(const termios& shell) {
  termios modes = shell;
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON | BRKINT | PARMRK);
  modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO);
  modes.c_lflag |= NOFLSH;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

}  // namespace

OpenedTerminal TerminalDevice::open(int inputFd, int outputFd) {
  OpenedTerminal result;
  // Reading the shell's modes is the input's terminal test as well.
  const bool isTerminal = saveShellModes(inputFd) && ::isatty(outputFd) == 1;
  int columns = kScreenColumns;
  int rows = kScreenRows;
  const bool sized = isTerminal && windowSize(outputFd, columns, rows);
  result.error = terminalProblem(isTerminal, columns, rows);
  if (!result.error.empty()) return result;
  result.error = loadDescription();
  if (!result.error.empty()) return result;
  if (!sized) {
    // No size from the terminal itself: the environment's, else its description's.
    columns = terminfoNumber("cols");
    rows = terminfoNumber("lines");
    result.error = terminalProblem(true, columns, rows);
    if (!result.error.empty()) {
      unloadTerminfo();
      return result;
    }
  }
  std::unique_ptr<TerminalDevice> device(new TerminalDevice(inputFd, outputFd));
  const Description described = describe(device->renderer_);
  device->described_ = true;
  device->programModes_ = programModes(shellModes());
  // What a signal handler writes to give the terminal back, armed before the modes change: an
  // end signal at any moment after that gives the shell its modes back.
  prepareSignalRestore(inputFd, outputFd,
                       std::string(kMouseOff) + expandedCapability("rmacs") +
                           expandedCapability("sgr0") + expandedCapability("cnorm") +
                           expandedCapability("rmcup"));
  markTerminalTaken(*device);
  ::tcsetattr(inputFd, TCSANOW, &device->programModes_);
  device->terminalRows_ = rows;
  device->terminalColumns_ = columns;
  device->sixteenColours_ = described.sixteenColours;
  device->unicode_ = described.unicode;
  watchResizes();
  device->fitToTerminal();
  device->setUpScreen();
  device->take();
  result.device = std::move(device);
  return result;
}

void TerminalDevice::take() {
  out_ += kMouseOn;
  markTerminalTaken(*this);
}

TerminalDevice::TerminalDevice(int inputFd, int outputFd)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      lastByte_(std::chrono::steady_clock::now()),
      escDelay_(escapeDelay(std::getenv("ESCDELAY"))) {}

TerminalDevice::~TerminalDevice() {
  suspend();
  forgetTerminalDevice(*this);
  if (described_) unloadTerminfo();
  stopWatchingResizes();
}

void TerminalDevice::installEndSignalHandlers() { installTerminalSignalHandlers(); }

void TerminalDevice::setUpScreen() {
  // The alternate screen, the line-drawing set ready where the terminal must be told, and
  // nothing an earlier program left: a scroll region, attributes, insert mode, lines that do
  // not wrap. No cursor.
  out_ += expandedCapability("smcup");
  out_ += expandedCapability("enacs");
  out_ += withParameters("csr", 0, terminalRows_ - 1);
  out_ += expandedCapability("sgr0");
  out_ += expandedCapability("rmir");
  out_ += expandedCapability("smam");
  out_ += expandedCapability("civis");
  // Sent with the first picture, in one write: the terminal is never seen taken and empty.
  renderer_.forget();
}

void TerminalDevice::restoreScreen() {
  // The cursor to the bottom line and shown again, the normal screen back, the cursor keys as
  // they were.
  out_ += withParameters("cup", terminalRows_ - 1, 0);
  out_ += expandedCapability("cnorm");
  out_ += expandedCapability("rmcup");
  out_ += '\r';
  out_ += expandedCapability("rmkx");
}

void TerminalDevice::send() {
  os::writeAll(outputFd_, out_);
  out_.clear();
}

void TerminalDevice::sendQueued() {
  if (!out_.empty()) send();
}

void TerminalDevice::present(const CellBuffer& screen, const Cursor& cursor) {
  if (suspended_) resume();
  if (tooSmall_) {
    // Kept for when the terminal grows again; until then the notice stays up.
    shown_ = screen;
    shownCursor_ = cursor;
    return;
  }
  cellsHandedOver_ = renderer_.draw(screen, cursor, visibleRows_, visibleColumns_, terminalRows_,
                                    terminalColumns_, out_);
  send();
  shown_ = screen;
  hasPicture_ = true;
  shownCursor_ = cursor;
}

void TerminalDevice::redrawAll() {
  windowSize(outputFd_, terminalColumns_, terminalRows_);
  fitToTerminal();
  const bool wasTooSmall = tooSmall_;
  const std::string problem = terminalProblem(true, terminalColumns_, terminalRows_);
  tooSmall_ = !problem.empty();
  // The terminal may show anything now: the next picture starts from a cleared screen.
  renderer_.forget();
  if (tooSmall_) {
    // A cut-off picture would mislead: say what is wrong until the terminal is large enough.
    renderer_.notice(problem, out_);
    send();
  } else if (hasPicture_ || wasTooSmall) {
    present(shown_, shownCursor_);
  }
}

void TerminalDevice::fitToTerminal() {
  visibleRows_ = std::min(terminalRows_, kScreenRows);
  visibleColumns_ = std::min(terminalColumns_, kScreenColumns);
  // Centred on a larger terminal; what is drawn and what is clicked share the one origin.
  const int originRow = centredOffset(terminalRows_, kScreenRows);
  const int originColumn = centredOffset(terminalColumns_, kScreenColumns);
  renderer_.setOrigin(originRow, originColumn);
  decoder_.setOrigin(originRow, originColumn);
}

void TerminalDevice::resume() {
  suspended_ = false;
  ::tcsetattr(inputFd_, TCSANOW, &programModes_);
  setUpScreen();
  take();
}

void TerminalDevice::stopJob() {
  suspend();
  // The whole job stops, as the shell would stop it on a Ctrl-Z it saw itself; kill returns once
  // the job goes on (at once where there is no job control to stop it).
  ::kill(0, SIGTSTP);
  resume();
  redrawAll();
}

void TerminalDevice::takeBackAfterStop() {
  if (suspended_) return;  // taken again at the next present
  suspended_ = true;       // the stop handler gave it back already
  resume();
  redrawAll();
}

void TerminalDevice::pump(int timeoutMs) {
  // Nothing queued waits while the device does.
  if (timeoutMs != 0) sendQueued();
  const int wakeFd = wakeDescriptor();
  pollfd fds[2] = {{inputFd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
  if (ready <= 0) return;  // a timeout, or a signal that the caller's loop looks at
  if ((fds[1].revents & POLLIN) != 0) {
    const auto [resized, continued] = takeWakeReasons();
    if (continued) {
      takeBackAfterStop();
    } else if (resized && !suspended_) {
      redrawAll();
    }
  }
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    readInput();
    if (decoder_.takeStopRequest() && !suspended_) stopJob();
  }
}

void TerminalDevice::readInput() {
  // All that is waiting, so that a burst of mouse reports is seen whole; bounded, so that a
  // terminal that never stops sending cannot hold the program here.
  constexpr std::size_t kMostPerPump = 64 * 1024;
  std::size_t total = 0;
  pollfd more = {inputFd_, POLLIN, 0};
  do {
    std::uint8_t bytes[4096];
    const ssize_t count = ::read(inputFd_, bytes, sizeof bytes);
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
      // The terminal has gone: nothing can end the run from it any more, so end as on a hangup.
      ::raise(SIGHUP);
      return;
    }
    if (count < 0) return;
    for (ssize_t i = 0; i < count; ++i) decoder_.add(bytes[i]);
    lastByte_ = std::chrono::steady_clock::now();
    total += static_cast<std::size_t>(count);
  } while (total<kMostPerPump&& ::poll(&more, 1, 0)> 0 && (more.revents & POLLIN) != 0);
}

std::string TerminalDevice::pollKey() {
  pump(0);
  if (!decoder_.hasKey() && decoder_.waiting() &&
      std::chrono::steady_clock::now() - lastByte_ >= escDelay_) {
    decoder_.timeOut();
  }
  while (decoder_.hasKey()) {
    std::string key = decoder_.takeKey();
    // While the screen cannot be seen, only the ways out act: nothing is chosen blind.
    if (!tooSmall_ || passesWhileTooSmall(key)) return key;
  }
  return {};
}

MouseReport TerminalDevice::pollMouse() {
  pump(0);
  if (!decoder_.hasMouse()) return mouse_;
  const MouseReport report = decoder_.takeNewestMouse(mouse_.buttons);
  // Nothing can be aimed at while the screen cannot be seen: the last state holds.
  if (!tooSmall_) mouse_ = report;
  return mouse_;
}

std::chrono::steady_clock::time_point TerminalDevice::nextTickDeadline() {
  const double now = secondsSinceMidnight();
  const double left = nextTickBoundary(now) - now;
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(left));
}

void TerminalDevice::waitForInput(bool buttonDown) {
  using Clock = std::chrono::steady_clock;
  const auto tickDeadline = buttonDown ? nextTickDeadline() : Clock::time_point::max();
  for (;;) {
    if (decoder_.hasKey() || decoder_.hasMouse()) return;
    const auto now = Clock::now();
    if (buttonDown && now >= tickDeadline) return;
    Clock::time_point wakeAt = tickDeadline;
    if (decoder_.waiting()) {
      const auto escDeadline = lastByte_ + escDelay_;
      if (now >= escDeadline) {
        decoder_.timeOut();
        continue;
      }
      wakeAt = std::min(wakeAt, escDeadline);
    }
    int timeoutMs = -1;
    if (wakeAt != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now);
      timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    } else {
      sendQueued();
      runFirstWaitHook();
    }
    pump(timeoutMs);
  }
}

void TerminalDevice::beep(int, double) {
  if (suspended_) {
    os::writeAll(outputFd_, "\a");
    return;
  }
  // Queued for the next write (a picture, or at the latest the next wait): the tone costs no
  // write of its own.
  const std::string bell = expandedCapability("bel");
  out_ += bell.empty() ? std::string_view("\a") : std::string_view(bell);
}

void TerminalDevice::sleepOneTick() {
  sendQueued();
  Device::sleepOneTick();
}

void TerminalDevice::suspend() {
  if (suspended_ || !described_) return;
  suspended_ = true;
  renderer_.giveBack(out_);
  out_ += kMouseOff;
  restoreScreen();
  send();  // one write for the whole giving back
  ::tcsetattr(inputFd_, TCSANOW, &shellModes());
  markTerminalGivenBack();
}

bool TerminalDevice::showsLastFrame() const {
  return !described_ || expandedCapability("rmcup").empty();
}

bool TerminalDevice::isConsole() const {
  return ::isatty(inputFd_) == 1 && ::isatty(outputFd_) == 1;
}

void TerminalDevice::waitAnyKey() {
  suspend();
  termios normal{};
  if (::tcgetattr(inputFd_, &normal) != 0) return;
  termios quiet = normal;
  // Raw, as wherever the program reads keys: Ctrl-C and Ctrl-\ are keys here too, not signals.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  quiet.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  setKeyboardQuiet(true);
  ::tcsetattr(inputFd_, TCSANOW, &quiet);
  // Quiet before the pause: a key that arrives during it is thrown away unseen.
  timespec pause{0, kAnyKeyPauseNanoseconds};
  os::retryOnInterrupt([&] { return ::nanosleep(&pause, &pause); });
  ::tcflush(inputFd_, TCIFLUSH);
  std::uint8_t byte = 0;
  ssize_t got = os::retryOnInterrupt([&] { return ::read(inputFd_, &byte, 1); });
  // A key that sends a sequence (an arrow) must not leave its tail to the shell.
  pollfd fd = {inputFd_, POLLIN, 0};
  while (got > 0 && ::poll(&fd, 1, static_cast<int>(escDelay_.count()) + 25) > 0) {
    std::uint8_t tail[64];
    got = ::read(inputFd_, tail, sizeof tail);
  }
  ::tcsetattr(inputFd_, TCSANOW, &normal);
  setKeyboardQuiet(false);
}

}  // namespace tv::host

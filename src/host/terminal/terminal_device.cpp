#include "host/terminal/terminal_device.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "launch/launch_guard.h"
#include "host/posix.h"
#include "host/rounding.h"
#include "host/terminal/terminfo.h"

namespace tv::host {

namespace {

constexpr std::string_view kMouseOn = "\x1b[?1002h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1002l";
constexpr double kTickSeconds = 1.0 / 18.2;
// How long "Hit any key" stays up before a key can dismiss it.
constexpr long kAnyKeyPauseNanoseconds = 500'000'000L;

// What a signal handler needs to give the terminal back: plain data set up while the device
// opens, so the handler only calls write() and tcsetattr().
struct SignalRestore {
  int inputFd = -1;
  int outputFd = -1;
  termios saved{};
  std::array<char, 512> reset{};
  std::size_t resetLength = 0;
};
SignalRestore gRestore;
volatile std::sig_atomic_t gTerminalTaken = 0;
// Set while waitAnyKey holds the suspended terminal without echo: an end signal then must still
// bring the echo back.
volatile std::sig_atomic_t gKeyboardQuiet = 0;
int gWakePipe[2] = {-1, -1};
TerminalDevice* gOpenDevice = nullptr;
// What the wake pipe carries: a resize, or a continue after a stop from outside.
constexpr char kWakeResize = 'r';
constexpr char kWakeContinued = 'c';
// Room for the end handler when a runaway recursion has used up the stack.
alignas(16) std::array<char, 64 * 1024> gSignalStack;

void giveTerminalBack() {
  if (gTerminalTaken == 0) return;
  gTerminalTaken = 0;
  writeAll(gRestore.outputFd, gRestore.reset.data(), gRestore.resetLength);
  ::tcsetattr(gRestore.inputFd, TCSANOW, &gRestore.saved);
}

void wake(char why) { [[maybe_unused]] ssize_t ignored = ::write(gWakePipe[1], &why, 1); }

// Gives the signal its default action and lets it through, so that it acts as if no handler had
// been there. Async-signal-safe.
void restoreDefault(int signalNumber) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signalNumber, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// Raises the signal again with its default action, so that the process ends as the signal says.
void raiseAsDefault(int signalNumber) {
  restoreDefault(signalNumber);
  ::raise(signalNumber);
}

extern "C" void onEndSignal(int signalNumber) {
  giveTerminalBack();
  if (gKeyboardQuiet != 0) ::tcsetattr(gRestore.inputFd, TCSANOW, &gRestore.saved);
  launch::fireLaunchGuard();
  // A fault of the program itself ends it as that signal, so that its parent and a core file
  // tell the real cause; a signal sent to end it is a handled end.
  if (isFaultSignal(signalNumber)) raiseAsDefault(signalNumber);
  ::_exit(128 + signalNumber);
}

// A stop sent from outside (kill -TSTP) stops the whole job, as Ctrl-Z does, so that the shell
// takes the terminal, given back to it; the program takes it again, with the whole picture,
// when it continues.
extern "C" void onStopSignal(int signalNumber) {
  const int savedErrno = errno;
  const bool taken = gTerminalTaken != 0;
  giveTerminalBack();
  restoreDefault(signalNumber);
  ::kill(0, signalNumber);  // stops here until SIGCONT
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigfillset(&stop.sa_mask);
  ::sigaction(signalNumber, &stop, nullptr);
  if (taken) wake(kWakeContinued);
  errno = savedErrno;
}

extern "C" void onResize(int) {
  const int savedErrno = errno;
  wake(kWakeResize);
  errno = savedErrno;
}

extern "C" void atProgramExit() {
  if (gOpenDevice != nullptr) gOpenDevice->suspend();
}

void appendReset(std::string_view piece) {
  const std::size_t room = gRestore.reset.size() - gRestore.resetLength;
  const std::size_t length = std::min(room, piece.size());
  std::memcpy(gRestore.reset.data() + gRestore.resetLength, piece.data(), length);
  gRestore.resetLength += length;
}

const char* capability(const char* name) {
  char* value = ::tigetstr(name);
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return nullptr;
  return value;
}

// A capability's bytes as they go to the terminal: its delays ("$<2>", "$<5*/>") left out, as
// no terminal on a pseudo-terminal or a console needs padding.
std::string expanded(const char* value) {
  std::string bytes;
  if (value == nullptr) return bytes;
  for (const char* at = value; *at != '\0'; ++at) {
    if (at[0] == '$' && at[1] == '<') {
      const char* end = at + 2;
      while (std::isdigit(static_cast<unsigned char>(*end)) || *end == '.' || *end == '*' ||
             *end == '/') {
        ++end;
      }
      if (*end == '>' && end > at + 2) {
        at = end;
        continue;
      }
    }
    bytes += *at;
  }
  return bytes;
}
std::string expandedCapability(const char* name) { return expanded(capability(name)); }
std::string withParameters(const char* name, int first, int second = 0) {
  const char* value = capability(name);
  if (value == nullptr) return "";
  return expanded(::tiparm(value, first, second));
}

void appendCapability(const char* name) { appendReset(expandedCapability(name)); }

bool windowSize(int fd, int& columns, int& rows) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

void setNonBlockingCloseOnExec(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

namespace {

std::string unknownTerminal() {
  const char* term = std::getenv("TERM");
  return std::string("tvchoose needs a terminal it knows (TERM is ") +
         (term != nullptr && *term != '\0' ? term : "not set") + ")";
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

std::string utf8Of(char32_t glyph) {
  std::string bytes;
  if (glyph < 0x80) {
    bytes += static_cast<char>(glyph);
  } else if (glyph < 0x800) {
    bytes += static_cast<char>(0xC0 | (glyph >> 6));
    bytes += static_cast<char>(0x80 | (glyph & 0x3F));
  } else {
    bytes += static_cast<char>(0xE0 | (glyph >> 12));
    bytes += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (glyph & 0x3F));
  }
  return bytes;
}

// Sixteen colours where the terminal has them, else eight with bold for the bright ones, and
// without colours bold and reverse.
bool hasColours() {
  return ::tigetnum("colors") > 0 && ::tigetnum("pairs") > 0 && capability("setaf") != nullptr &&
         capability("setab") != nullptr;
}
bool hasSixteenColours() {
  return hasColours() && ::tigetnum("colors") >= 16 && ::tigetnum("pairs") >= 1 + 8 * 16;
}

// The terminal's character for each VT100 alternate-set letter, from its acsc pairs; NUL for
// the letters it has none for, and for all of them where it cannot switch to that set.
std::array<char, 128> alternateCharacters() {
  std::array<char, 128> map{};
  if (capability("smacs") == nullptr) return map;
  if (const char* pairs = capability("acsc"); pairs != nullptr) {
    for (; pairs[0] != '\0' && pairs[1] != '\0'; pairs += 2) {
      const auto letter = static_cast<unsigned char>(pairs[0]);
      if (letter < map.size()) map[letter] = pairs[1];
    }
  }
  return map;
}

// setaf or setab for one colour. The two templates nearly every terminal has are expanded here
// as terminfo would expand them; any other goes through terminfo.
std::string colourString(const char* name, int colour) {
  const char* value = capability(name);
  if (value == nullptr) return "";
  const bool foreground = std::string_view(name) == "setaf";
  const std::string_view spelled = value;
  const std::string number = std::to_string(colour);
  if (spelled == (foreground ? "\x1b[3%p1%dm" : "\x1b[4%p1%dm")) {
    return std::string("\x1b[") + (foreground ? "3" : "4") + number + "m";
  }
  if (spelled == (foreground
                      ? "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m"
                      : "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m")) {
    if (colour < 8) return std::string("\x1b[") + (foreground ? "3" : "4") + number + "m";
    if (colour < 16) {
      return std::string("\x1b[") + (foreground ? "9" : "10") + std::to_string(colour - 8) + "m";
    }
    return std::string("\x1b[") + (foreground ? "38;5;" : "48;5;") + number + "m";
  }
  return withParameters(name, colour);
}

// What the renderer needs of the terminal, from its terminfo description.
TerminalStrings terminalStrings(bool unicode, bool sixteen) {
  TerminalStrings strings;
  strings.clear = expandedCapability("clear");
  strings.sgr0 = expandedCapability("sgr0");
  strings.bold = expandedCapability("bold");
  strings.reverse = expandedCapability("rev");
  strings.smacs = expandedCapability("smacs");
  strings.rmacs = expandedCapability("rmacs");
  strings.civis = expandedCapability("civis");
  strings.cnorm = expandedCapability("cnorm");
  const bool colours = hasColours();
  const std::array<char, 128> alternateSet = alternateCharacters();
  bool ansi = strings.bold == "\x1b[1m" && strings.reverse == "\x1b[7m";
  for (int colour = 0; colour < 16; ++colour) {
    const auto at = static_cast<std::size_t>(colour);
    if (colour < (sixteen ? 16 : 8)) strings.setaf[at] = colourString("setaf", colour);
    if (colour < 8) strings.setab[at] = colourString("setab", colour);
    if (!colours) continue;
    if (colour < (sixteen ? 16 : 8)) {
      const std::string standard =
          "\x1b[" + std::to_string(colour < 8 ? 30 + colour : 82 + colour) + "m";
      ansi = ansi && strings.setaf[at] == standard;
    }
    if (colour < 8) ansi = ansi && strings.setab[at] == "\x1b[4" + std::to_string(colour) + "m";
  }
  // A reset that also selects the normal character set is still the ANSI one: the renderer
  // keeps track of the character set itself.
  static const std::array<std::string_view, 6> kResets = {
      "\x1b[m", "\x1b[0m", "\x1b(B\x1b[m", "\x1b(B\x1b[0m", "\x1b[m\x0f", "\x1b[0m\x0f"};
  strings.ansiAttributes =
      ansi && std::find(kResets.begin(), kResets.end(), strings.sgr0) != kResets.end();
  // Spelled as nearly every terminal spells them, the moves are known without expanding them.
  const auto spelled = [](const char* name, std::string_view standard) {
    const char* value = capability(name);
    return value != nullptr && value == standard;
  };
  strings.ansiMoves =
      (spelled("cup", "\x1b[%i%p1%d;%p2%dH") || withParameters("cup", 4, 9) == "\x1b[5;10H") &&
      (spelled("cuf", "\x1b[%p1%dC") || withParameters("cuf", 7) == "\x1b[7C") &&
      (spelled("ech", "\x1b[%p1%dX") || withParameters("ech", 7) == "\x1b[7X");
  strings.moveTo = [](int row, int column) { return withParameters("cup", row, column); };
  strings.forward = [](int count) { return withParameters("cuf", count); };
  strings.erase = [](int count) { return withParameters("ech", count); };
  strings.backgroundColourErase = ::tigetflag("bce") > 0;
  strings.wrapsLate = ::tigetflag("am") <= 0 || ::tigetflag("xenl") > 0;
  for (int code = 0; code < 256; ++code) {
    const auto at = static_cast<std::size_t>(code);
    const auto byte = static_cast<std::uint8_t>(code);
    const std::uint8_t attr = byte;
    if (colours) {
      const TerminalColour colour = terminalColourOf(attr, sixteen);
      strings.look[at] = CellLook{colour.foreground, colour.background, colour.bold, false};
    } else {
      strings.look[at] = CellLook{-1, -1, foregroundOf(attr) >= 8, backgroundOf(attr) == 7};
    }
    if (unicode) {
      strings.text[at] = utf8Of(glyphOf(byte));
      continue;
    }
    // Lines, blocks and arrows from the terminal's alternate character set; where terminfo
    // names none, an ASCII stand-in.
    const char letter = acsLetterOf(byte);
    if (letter != '\0' && alternateSet[static_cast<unsigned char>(letter)] != '\0') {
      strings.text[at] = std::string(1, alternateSet[static_cast<unsigned char>(letter)]);
      strings.alternate[at] = true;
    } else {
      strings.text[at] = std::string(1, asciiStandInOf(byte));
    }
  }
  return strings;
}

// What a signal handler writes to give the terminal back; `saved` is already in gRestore.
void prepareSignalRestore(int inputFd, int outputFd) {
  gRestore.inputFd = inputFd;
  gRestore.outputFd = outputFd;
  gRestore.resetLength = 0;
  appendReset(kMouseOff);
  appendCapability("rmacs");
  appendCapability("sgr0");
  appendCapability("cnorm");
  appendCapability("rmcup");
}

void watchResizes() {
  if (gWakePipe[0] < 0 && ::pipe(gWakePipe) == 0) {
    setNonBlockingCloseOnExec(gWakePipe[0]);
    setNonBlockingCloseOnExec(gWakePipe[1]);
  }
  struct sigaction resize {};
  resize.sa_handler = onResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &resize, nullptr);
}

// The locale the environment names for characters, as setlocale would pick it.
std::string_view characterLocaleName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

// Whether the locale the environment names for characters (LC_ALL, LC_CTYPE, LANG) is UTF-8;
// this process's own locale is left as it is.
bool localeWritesUtf8() {
  // A name that spells its codeset is taken at its word, as terminal multiplexers take it, even
  // where that locale is not installed: loading it costs more than the rest of the description.
  const std::string_view name = characterLocaleName();
  if (name == "C" || name == "POSIX") return false;
  if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
    const std::string_view codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
    std::string plain;
    for (const char c : codeset) {
      if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
        plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    return plain == "utf8";
  }
  const locale_t named = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (named == static_cast<locale_t>(nullptr)) return false;
  // For this thread only; nl_langinfo_l() answers for the C locale in a static program.
  const locale_t before = ::uselocale(named);
  const char* codeset = ::nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  ::uselocale(before);
  ::freelocale(named);
  return utf8;
}

// What the device makes of the terminal's description.
struct Description {
  bool sixteenColours = false;
  bool unicode = true;
  TerminalRenderer renderer;
};

// Loads $TERM's description and works out the renderer's strings; nothing for a terminal the
// terminfo database does not know.
std::optional<Description> describe(int outputFd) {
  if (!loadTerminfo(outputFd)) return std::nullopt;
  Description description;
  description.unicode = localeWritesUtf8();
  description.sixteenColours = hasSixteenColours();
  description.renderer =
      TerminalRenderer(terminalStrings(description.unicode, description.sixteenColours));
  return description;
}

}  // namespace

OpenedTerminal TerminalDevice::open(int inputFd, int outputFd) {
  OpenedTerminal result;
  const bool isTerminal = ::isatty(inputFd) == 1 && ::isatty(outputFd) == 1;
  int columns = kScreenColumns;
  int rows = kScreenRows;
  const bool sized = isTerminal && windowSize(outputFd, columns, rows);
  result.error = terminalProblem(isTerminal, columns, rows);
  if (!result.error.empty()) return result;
  if (::tcgetattr(inputFd, &gRestore.saved) != 0) {
    result.error = "tvchoose needs a terminal";
    return result;
  }

  std::optional<Description> described = describe(outputFd);
  if (!described) {
    result.error = unknownTerminal();
    return result;
  }
  if (!sized) {
    // No size from the terminal itself: its description's.
    columns = ::tigetnum("cols");
    rows = ::tigetnum("lines");
    result.error = terminalProblem(true, columns, rows);
    if (!result.error.empty()) {
      unloadTerminfo();
      return result;
    }
  }
  std::unique_ptr<TerminalDevice> device(new TerminalDevice(inputFd, outputFd));
  device->described_ = true;
  device->programModes_ = programModes(gRestore.saved);
  ::tcsetattr(inputFd, TCSANOW, &device->programModes_);
  device->terminalRows_ = rows;
  device->terminalColumns_ = columns;
  device->sixteenColours_ = described->sixteenColours;
  device->unicode_ = described->unicode;
  device->renderer_ = std::move(described->renderer);
  prepareSignalRestore(inputFd, outputFd);
  watchResizes();
  device->visibleRows_ = std::min(rows, kScreenRows);
  device->visibleColumns_ = std::min(columns, kScreenColumns);
  device->setUpScreen();
  device->take();
  result.device = std::move(device);
  return result;
}

void TerminalDevice::take() {
  writeAll(outputFd_, kMouseOn.data(), kMouseOn.size());
  gTerminalTaken = 1;
  static bool exitHookSet = false;
  if (!exitHookSet) {
    std::atexit(atProgramExit);
    exitHookSet = true;
  }
  gOpenDevice = this;
}

TerminalDevice::TerminalDevice(int inputFd, int outputFd)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      lastByte_(std::chrono::steady_clock::now()),
      escDelay_(escapeDelay(std::getenv("ESCDELAY"))) {}

TerminalDevice::~TerminalDevice() {
  suspend();
  if (gOpenDevice == this) gOpenDevice = nullptr;
  if (described_) unloadTerminfo();
  ::signal(SIGWINCH, SIG_DFL);
}

std::vector<int> endSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime) signals.push_back(realTime);
  return signals;
}

bool isFaultSignal(int signalNumber) {
  switch (signalNumber) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
      return true;
    default:
      return false;
  }
}

void TerminalDevice::installEndSignalHandlers() {
  stack_t alternate{};
  alternate.ss_sp = gSignalStack.data();
  alternate.ss_size = gSignalStack.size();
  ::sigaltstack(&alternate, nullptr);
  struct sigaction end {};
  end.sa_handler = onEndSignal;
  sigfillset(&end.sa_mask);
  end.sa_flags = SA_ONSTACK;
  for (int signalNumber : endSignals()) ::sigaction(signalNumber, &end, nullptr);
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigfillset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);
}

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
  send();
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
  send();
}

void TerminalDevice::send() {
  writeAll(outputFd_, out_);
  out_.clear();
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
  visibleRows_ = std::min(terminalRows_, kScreenRows);
  visibleColumns_ = std::min(terminalColumns_, kScreenColumns);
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
  pollfd fds[2] = {{inputFd_, POLLIN, 0}, {gWakePipe[0], POLLIN, 0}};
  int ready = ::poll(fds, gWakePipe[0] >= 0 ? 2 : 1, timeoutMs);
  if (ready <= 0) return;  // a timeout, or a signal that the caller's loop looks at
  if ((fds[1].revents & POLLIN) != 0) {
    char reasons[64];
    bool resized = false;
    bool continued = false;
    for (ssize_t got = 0; (got = ::read(gWakePipe[0], reasons, sizeof reasons)) > 0;) {
      for (ssize_t i = 0; i < got; ++i) {
        resized = resized || reasons[i] == kWakeResize;
        continued = continued || reasons[i] == kWakeContinued;
      }
    }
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
  return decoder_.hasKey() ? decoder_.takeKey() : std::string();
}

MouseReport TerminalDevice::pollMouse() {
  pump(0);
  if (decoder_.hasMouse()) mouse_ = decoder_.takeNewestMouse(mouse_.buttons);
  return mouse_;
}

std::chrono::steady_clock::time_point TerminalDevice::nextTickBoundary() {
  const double now = secondsSinceMidnight();
  const double left = (wholeBelow(now / kTickSeconds) + 1.0) * kTickSeconds - now;
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(left));
}

void TerminalDevice::waitForInput(bool buttonDown) {
  using Clock = std::chrono::steady_clock;
  const auto tickDeadline = buttonDown ? nextTickBoundary() : Clock::time_point::max();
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
    }
    pump(timeoutMs);
  }
}

double TerminalDevice::secondsSinceMidnight() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
         static_cast<double>(now.tv_nsec) / 1e9;
}

void TerminalDevice::sleepOneTick() {
  const double now = secondsSinceMidnight();
  const double nextTick = (wholeBelow(now / kTickSeconds) + 1.0) * kTickSeconds;
  // A little past the boundary, so a clock read right after waking has moved on.
  const double wait = nextTick - now + 0.0005;
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  const auto nanos = static_cast<long>(wait * 1e9);
  until.tv_sec += nanos / 1'000'000'000L;
  until.tv_nsec += nanos % 1'000'000'000L;
  if (until.tv_nsec >= 1'000'000'000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1'000'000'000L;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void TerminalDevice::beep(int, double) {
  const std::string bell = suspended_ ? std::string() : expandedCapability("bel");
  writeAll(outputFd_, bell.empty() ? std::string_view("\a") : std::string_view(bell));
}

void TerminalDevice::suspend() {
  if (suspended_ || !described_) return;
  suspended_ = true;
  renderer_.giveBack(out_);
  out_ += kMouseOff;
  send();
  restoreScreen();
  ::tcsetattr(inputFd_, TCSANOW, &gRestore.saved);
  gTerminalTaken = 0;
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
  gKeyboardQuiet = 1;
  ::tcsetattr(inputFd_, TCSANOW, &quiet);
  // Quiet before the pause: a key that arrives during it is thrown away unseen.
  timespec pause{0, kAnyKeyPauseNanoseconds};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
  ::tcflush(inputFd_, TCIFLUSH);
  std::uint8_t byte = 0;
  ssize_t got = 0;
  do {
    got = ::read(inputFd_, &byte, 1);
  } while (got < 0 && errno == EINTR);
  // A key that sends a sequence (an arrow) must not leave its tail to the shell.
  pollfd fd = {inputFd_, POLLIN, 0};
  while (got > 0 && ::poll(&fd, 1, static_cast<int>(escDelay_.count()) + 25) > 0) {
    std::uint8_t tail[64];
    got = ::read(inputFd_, tail, sizeof tail);
  }
  ::tcsetattr(inputFd_, TCSANOW, &normal);
  gKeyboardQuiet = 0;
}

}  // namespace tv::host

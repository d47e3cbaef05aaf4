#include "terminal/terminal_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/keys.h"
#include "support/temp_folder.h"

namespace tv::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A screen whose every cell is `glyph` in `attr`.
CellBuffer filledScreen(std::uint8_t glyph, std::uint8_t attr) {
  CellBuffer screen;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column)
      screen.at(row, column) = Cell{glyph, attr};
  }
  return screen;
}

// LC_ALL set to `locale` for one test, and what it was given back at its end, however it ends.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* locale) {
    if (const char* old = std::getenv("LC_ALL"); old != nullptr) saved_ = old;
    ::setenv("LC_ALL", locale, 1);
  }
  ~ScopedLocale() {
    if (saved_) {
      ::setenv("LC_ALL", saved_->c_str(), 1);
    } else {
      ::unsetenv("LC_ALL");
    }
    std::setlocale(LC_CTYPE, "");
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  std::optional<std::string> saved_;
};

// A pseudo-terminal whose far end the test plays: it types into the master and collects all
// that the device writes, so nothing the device sends can block it.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("TERM", "xterm-256color", 1); }

  // Without `collect` no thread reads the far end, so that the test may fork safely.
  void openPty(unsigned short columns, unsigned short rows, bool collect = true) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    if (!collect) return;
    reader_ = std::thread([this] {
      pollfd fd = {master_, POLLIN, 0};
      while (!stop_) {
        if (::poll(&fd, 1, 20) <= 0) continue;
        char buffer[4096];
        ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got <= 0) break;
        std::lock_guard lock(mutex_);
        output_.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }

  void TearDown() override {
    device_.reset();
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  void openDevice(unsigned short columns = 80, unsigned short rows = 25) {
    openPty(columns, rows);
    OpenedTerminal opened = TerminalDevice::open(slave_, slave_);
    ASSERT_EQ(opened.error, "");
    ASSERT_NE(opened.device, nullptr);
    device_ = std::move(opened.device);
  }

  void type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  std::string takeOutput() {
    std::lock_guard lock(mutex_);
    return std::exchange(output_, std::string());
  }

  // All that the device has written so far. The device writes before present() (or open(),
  // or a resize) returns, so a marker written after it on the same terminal comes after all of
  // it: wait for the marker instead of for a quiet moment.
  std::string settledOutput() {
    const std::string marker = "<<written " + std::to_string(++markers_) + ">>";
    EXPECT_EQ(::write(slave_, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    std::string all;
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      all += takeOutput();
      if (const std::size_t at = all.find(marker); at != std::string::npos) {
        std::lock_guard lock(mutex_);
        output_.insert(0, all.substr(at + marker.size()));
        return all.substr(0, at);
      }
      std::this_thread::sleep_for(2ms);
    }
    ADD_FAILURE() << "the marker never came through; so far: " << all;
    return all;
  }
  // What the open device sends for these codes, in white on blue from row 2, column 3; the
  // device is closed after.
  std::string sentFor(std::string_view codes) {
    CellBuffer screen;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      screen.at(2, 3 + static_cast<int>(i)) =
          Cell{static_cast<std::uint8_t>(codes[i]), attribute(15, 1)};
    }
    device_->present(screen, Cursor{});
    std::string sent = settledOutput();
    device_.reset();
    return sent;
  }

  // The terminal resized as a user would resize it, and the device told of it.
  void resizeTo(unsigned short columns, unsigned short rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
    // The pty is not this process's controlling terminal: tell it of the change as the kernel
    // would.
    ::raise(SIGWINCH);
    device_->pollMouse();  // takes the resize, and no key
  }

  // The next key that the device lets through; empty when none comes within a few seconds.
  std::string nextKey() {
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
      std::string key = device_->pollKey();
      if (!key.empty()) return key;
      std::this_thread::sleep_for(1ms);
    }
    return {};
  }

  // waitForInput must never hang a test: a byte typed late ends a wait that missed its input.
  // True when that byte was needed.
  template <typename F>
  bool withRescue(F&& wait) {
    std::atomic<bool> done = false;
    std::atomic<bool> rescued = false;
    std::thread rescue([&] {
      const auto deadline = Clock::now() + 30s;
      while (!done && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
      if (!done) {
        rescued = true;
        type("#");
      }
    });
    wait();
    done = true;
    rescue.join();
    return rescued;
  }

  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<TerminalDevice> device_;
  std::thread reader_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::string output_;
  int markers_ = 0;
};

TEST_F(PtyTest, KeysTypedOnTheTerminalArriveAsKeyCodes) {
  openDevice();
  EXPECT_EQ(device_->pollKey(), "") << "nothing typed yet";
  type("\x1b[Ax\x1b[1;5D");
  withRescue([&] { device_->waitForInput(false); });
  EXPECT_EQ(device_->pollKey(), keys::kUp);
  EXPECT_EQ(device_->pollKey(), "x");
  EXPECT_EQ(device_->pollKey(), keys::kCtrlLeft);
  EXPECT_EQ(device_->pollKey(), "");
}

TEST_F(PtyTest, ALoneEscArrivesAfterItsShortDelay) {
  openDevice();
  type("\x1b");
  const auto start = Clock::now();
  const bool rescued = withRescue([&] { device_->waitForInput(false); });
  const auto waited = Clock::now() - start;
  EXPECT_EQ(device_->pollKey(), keys::kEsc);
  EXPECT_GE(waited, 20ms) << "Esc must wait to be told from a key sequence";
  EXPECT_FALSE(rescued) << "the lone Esc did not end the wait";
}

TEST_F(PtyTest, WithAButtonDownTheWaitEndsAtTheNextTickBoundary) {
  openDevice();
  const auto tickOf = [&] { return std::floor(device_->secondsSinceMidnight() * 18.2); };
  const double before = tickOf();
  const bool rescued = withRescue([&] { device_->waitForInput(true); });
  EXPECT_GE(tickOf(), before + 1) << "the clock reached the next tick before the wait ended";
  EXPECT_FALSE(rescued) << "the wait did not end at the tick boundary";
  EXPECT_EQ(device_->pollKey(), "") << "the wait ended on the clock, not on the rescue key";
}

TEST_F(PtyTest, MouseReportsGiveTheButtonStateInOrder) {
  openDevice();
  EXPECT_EQ(device_->pollMouse().buttons, 0);
  type("\x1b[<0;19;19M\x1b[<0;19;19m");
  withRescue([&] { device_->waitForInput(false); });
  MouseReport press = device_->pollMouse();
  EXPECT_EQ(press.buttons, 1);
  EXPECT_EQ(press.row, 19);
  EXPECT_EQ(press.column, 19);
  MouseReport release = device_->pollMouse();
  EXPECT_EQ(release.buttons, 0);
  EXPECT_EQ(release.row, 19);
  EXPECT_EQ(device_->pollMouse().buttons, 0) << "the last state holds";
}

TEST_F(PtyTest, OnlyChangedCellsAreSent) {
  openDevice();
  CellBuffer screen = filledScreen(196, attribute(15, 1));
  device_->present(screen, Cursor{});
  const std::string first = settledOutput();
  EXPECT_NE(first.find("\xe2\x94\x80"), std::string::npos) << "the ─ glyph as UTF-8";
  EXPECT_GT(first.size(), 2000u);

  screen.at(12, 40) = Cell{'Q', attribute(14, 4)};
  device_->present(screen, Cursor{});
  const std::string second = settledOutput();
  EXPECT_NE(second.find('Q'), std::string::npos);
  EXPECT_LT(second.size(), 80u) << "one cell changed, yet the device sent: " << second.size();
  EXPECT_EQ(device_->cellsHandedOver(), 1) << "only the changed cell went to curses";

  device_->present(screen, Cursor{});
  EXPECT_LT(settledOutput().size(), 16u) << "an unchanged screen sends next to nothing";
  EXPECT_EQ(device_->cellsHandedOver(), 0);
}

// One changed cell costs one positioned write in one combined attribute, and no frame ends in
// an attribute reset: the next frame starts from the attribute the last one left.
TEST_F(PtyTest, OneChangedCellIsOneMoveOneAttributeAndItsGlyph) {
  struct Case {
    const char* term;
    std::uint8_t to;
    const char* sent;
  };
  const Case cases[] = {
      {"xterm-256color", attribute(14, 4), "\x1b[12;40H\x1b[93;41mQ"},
      {"xterm-256color", attribute(7, 1), "\x1b[12;40H\x1b[37mQ"},
      // Eight colours: bright is bold, and leaving bold needs a reset within the same sequence.
      {"xterm", attribute(14, 4), "\x1b[12;40H\x1b[33;41mQ"},
      {"linux", attribute(7, 0), "\x1b[12;40H\x1b[0;37;40mQ"},
      {"screen", attribute(7, 1), "\x1b[12;40H\x1b[0;37;44mQ"},
      // No colours: bright is bold, a light grey background is reverse.
      {"vt100", attribute(0, 7), "\x1b[12;40H\x1b[0;7mQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    ::setenv("TERM", c.term, 1);
    openDevice();
    CellBuffer screen = filledScreen('-', attribute(15, 1));
    device_->present(screen, Cursor{});
    const std::string first = settledOutput();
    EXPECT_EQ(first.find("\x1b[39;49m"), std::string::npos) << "no return to default colours";
    const std::string tail = first.substr(first.rfind('-'));
    EXPECT_EQ(tail.find('m'), std::string::npos)
        << "nothing but the cursor's state after the last cell: " << ::testing::PrintToString(tail);
    screen.at(12, 40) = Cell{'Q', c.to};
    device_->present(screen, Cursor{});
    EXPECT_EQ(settledOutput(), c.sent);
    EXPECT_EQ(device_->cellsHandedOver(), 1);
    TearDown();
    stop_ = false;
    master_ = slave_ = -1;
    reader_ = std::thread();
  }
}

// Taking the terminal undoes what an earlier program may have left (a scroll region, insert
// mode, no wrapping) and readies what the picture needs, as the terminal's description says.
TEST_F(PtyTest, TakingTheTerminalSetsItUpAsItsDescriptionSays) {
  struct Case {
    const char* term;
    std::vector<std::string> sent;  // in this order
  };
  const Case cases[] = {
      {"xterm-256color",
       {"\x1b[?1049h", "\x1b[1;25r", "\x1b(B\x1b[m", "\x1b[4l", "\x1b[?7h", "\x1b[?25l"}},
      // No alternate screen and no cursor hiding, but a line-drawing set to enable.
      {"vt100", {"\x1b(B\x1b)0", "\x1b[1;25r", "\x1b[m\x0f", "\x1b[?7h"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    ::setenv("TERM", c.term, 1);
    openDevice();
    // Sent with the first picture.
    device_->present(CellBuffer{}, Cursor{});
    const std::string sent = settledOutput();
    std::size_t at = 0;
    for (const std::string& piece : c.sent) {
      const std::size_t found = sent.find(piece, at);
      ASSERT_NE(found, std::string::npos)
          << ::testing::PrintToString(piece) << " in " << ::testing::PrintToString(sent);
      at = found + piece.size();
    }
    EXPECT_EQ(sent.find('$'), std::string::npos) << "no padding spelled out";
    TearDown();
    stop_ = false;
    master_ = slave_ = -1;
    reader_ = std::thread();
  }
}

// What is given back is the terminal's normal attribute, character set and cursor, whatever
// the last frame left.
TEST_F(PtyTest, GivingTheTerminalBackResetsWhatTheFramesLeft) {
  const ScopedLocale plainC("C");
  openDevice();
  CellBuffer screen;
  screen.at(2, 3) = Cell{196, attribute(14, 1)};  // ─ from the alternate set, in yellow on blue
  device_->present(screen, Cursor{});
  const std::string frame = settledOutput();
  device_->suspend();
  const std::string back = settledOutput();
  device_.reset();
  const std::size_t line = frame.find("\x1b(0q");
  ASSERT_NE(line, std::string::npos) << ::testing::PrintToString(frame);
  EXPECT_EQ(frame.find("\x1b[m", line), std::string::npos) << "no reset after the picture";
  EXPECT_EQ(frame.find("\x1b(B", line), std::string::npos) << "the alternate set left on";
  // xterm-256color: rmacs, sgr0, cnorm, then curses leaves the alternate screen.
  const std::size_t normalSet = back.find("\x1b(B");
  const std::size_t reset = back.find("\x1b[m");
  const std::size_t cursor = back.find("\x1b[?25h");
  const std::size_t screenBack = back.find("\x1b[?1049l");
  EXPECT_NE(normalSet, std::string::npos) << ::testing::PrintToString(back);
  EXPECT_NE(reset, std::string::npos);
  EXPECT_NE(cursor, std::string::npos);
  EXPECT_NE(screenBack, std::string::npos);
  EXPECT_LT(normalSet, screenBack);
  EXPECT_LT(reset, screenBack);
  EXPECT_LT(cursor, screenBack);
}

// Giving the terminal back leaves the alternate screen: what was drawn there last is never seen.
// The bell rides on the device's next write, and nothing the device does next can wait
// while it is held back: it is heard before the device sits waiting for the user.
TEST_F(PtyTest, TheBellGoesOutWithTheNextWriteAndBeforeAnyWait) {
  enum class Next { picture, waitForKey, clockTick, givingBack };
  for (const Next next : {Next::picture, Next::waitForKey, Next::clockTick, Next::givingBack}) {
    SCOPED_TRACE(static_cast<int>(next));
    openDevice();
    device_->present(CellBuffer{}, Cursor{});
    ASSERT_EQ(settledOutput().find('\a'), std::string::npos);
    device_->beep(800, 0.5);
    std::string sent = settledOutput();
    EXPECT_EQ(sent.find('\a'), std::string::npos) << "queued, not a write of its own";
    switch (next) {
      case Next::picture: {
        CellBuffer screen;
        screen.at(3, 4) = Cell{'Z', attribute(14, 1)};
        device_->present(screen, Cursor{});
        break;
      }
      case Next::waitForKey: {
        // The key is typed only once the bell has reached the terminal: a wait that held the
        // bell back would end on the rescue key instead.
        std::thread user([&] {
          const auto deadline = Clock::now() + 5s;
          std::string seen;
          while (Clock::now() < deadline) {
            seen += takeOutput();
            if (seen.find('\a') != std::string::npos) break;
            std::this_thread::sleep_for(1ms);
          }
          sent += seen;
          if (seen.find('\a') != std::string::npos) type("k");
        });
        withRescue([&] { device_->waitForInput(false); });
        user.join();
        EXPECT_EQ(device_->pollKey(), "k");
        break;
      }
      case Next::clockTick:
        device_->sleepOneTick();
        break;
      case Next::givingBack:
        device_->suspend();
        break;
    }
    sent += settledOutput();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\a'), 1) << ::testing::PrintToString(sent);
    if (next == Next::picture) {
      EXPECT_NE(sent.find('Z'), std::string::npos);
    }
    TearDown();
    takeOutput();  // the giving back, which the next case must not see
    stop_ = false;
    master_ = slave_ = -1;
    reader_ = std::thread();
  }
}

TEST_F(PtyTest, OnAnAlternateScreenTheLastFrameIsNotShown) {
  openDevice();  // xterm-256color
  EXPECT_FALSE(device_->showsLastFrame());
}

TEST_F(PtyTest, WithoutAnAlternateScreenTheLastFrameIsShown) {
  ::setenv("TERM", "vt100", 1);
  openDevice();
  EXPECT_TRUE(device_->showsLastFrame());
}

TEST_F(PtyTest, ShrunkBelowTheScreenItShowsANoticeUntilItGrowsAgain) {
  openDevice();
  CellBuffer screen;
  for (int column = 1; column <= kScreenColumns; ++column) {
    screen.at(3, column) = Cell{'Q', attribute(14, 1)};
  }
  device_->present(screen, Cursor{});
  ASSERT_NE(settledOutput().find('Q'), std::string::npos);

  const auto resizeTo = [&](unsigned short columns, unsigned short rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
    // The pty is not this process's controlling terminal: tell it of the change as the kernel
    // would.
    ::raise(SIGWINCH);
    device_->pollKey();
  };
  resizeTo(60, 20);
  const std::string notice = settledOutput();
  EXPECT_NE(notice.find("columns"), std::string::npos) << "a notice instead: " << notice;
  EXPECT_EQ(notice.find('Q'), std::string::npos) << "no cut-off picture";

  screen.at(4, 1) = Cell{'Z', attribute(14, 1)};
  device_->present(screen, Cursor{5, 5, true});
  EXPECT_EQ(settledOutput().find('Z'), std::string::npos) << "nothing drawn while too small";

  resizeTo(80, 25);
  const std::string back = settledOutput();
  EXPECT_NE(back.find('Q'), std::string::npos) << "the picture again";
  EXPECT_NE(back.find('Z'), std::string::npos) << "as last presented";
}

TEST_F(PtyTest, AnUnknownTerminalGetsAMessageAndIsLeftAlone) {
  ::setenv("TERM", "no-such-terminal", 1);
  openPty(80, 25);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave_, &before), 0);
  OpenedTerminal opened = TerminalDevice::open(slave_, slave_);
  EXPECT_EQ(opened.device, nullptr);
  EXPECT_EQ(opened.error, "tvchoose needs a terminal it knows (TERM is no-such-terminal)");
  termios after{};
  ::tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(settledOutput(), "") << "nothing sent";
}

TEST_F(PtyTest, TheTerminalIsGivenBackAsItWas) {
  openPty(80, 24);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave_, &before), 0);
  OpenedTerminal opened = TerminalDevice::open(slave_, slave_);
  ASSERT_NE(opened.device, nullptr) << opened.error;
  termios during{};
  ::tcgetattr(slave_, &during);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "keys are read raw and not echoed";
  opened.device->present(CellBuffer{}, Cursor{});
  EXPECT_NE(settledOutput().find("\x1b[?1002h"), std::string::npos) << "mouse reports asked for";

  opened.device->suspend();
  opened.device->suspend();  // a second time does nothing
  termios after{};
  ::tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_NE(settledOutput().find("\x1b[?1002l"), std::string::npos) << "mouse reports ended";
}

TEST_F(PtyTest, ATerminalTooSmallGetsAMessageAndIsLeftAlone) {
  openPty(60, 20);
  termios before{};
  ::tcgetattr(slave_, &before);
  OpenedTerminal opened = TerminalDevice::open(slave_, slave_);
  EXPECT_EQ(opened.device, nullptr);
  EXPECT_EQ(opened.error,
            "tvchoose needs a terminal of at least 80 columns and 24 rows (this one has 60x20)");
  termios after{};
  ::tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(settledOutput(), "") << "nothing drawn on a terminal that cannot show the screen";
}

// The characters that `bytes` leave on a terminal of `rows` x `columns`, as far as the renderer's
// moves (cup, cuf, CR), clears and erases place them; other sequences change no cell.
std::vector<std::string> placedCharacters(const std::string& bytes, int rows, int columns) {
  std::vector<std::string> grid(static_cast<std::size_t>(rows),
                                std::string(static_cast<std::size_t>(columns), ' '));
  int row = 0;
  int column = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c == '\x1b' && at + 1 < bytes.size() && bytes[at + 1] == '[') {
      std::size_t end = at + 2;
      while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0 ||
                                    bytes[end] == ';' || bytes[end] == '?')) {
        ++end;
      }
      if (end >= bytes.size()) break;
      const std::string parameters = bytes.substr(at + 2, end - at - 2);
      const int first =
          parameters.empty() || parameters[0] == '?' ? 0 : std::atoi(parameters.c_str());
      const std::size_t semicolon = parameters.find(';');
      const int second =
          semicolon == std::string::npos ? 0 : std::atoi(parameters.c_str() + semicolon + 1);
      switch (bytes[end]) {
        case 'H':
          row = std::max(first, 1) - 1;
          column = std::max(second, 1) - 1;
          break;
        case 'C':
          column += std::max(first, 1);
          break;
        case 'J':
          for (std::string& line : grid) line.assign(line.size(), ' ');
          break;
        case 'X':
          for (int i = 0; i < std::max(first, 1) && column + i < columns; ++i) {
            grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column + i)] = ' ';
          }
          break;
        default:
          break;
      }
      at = end;
    } else if (c == '\x1b') {
      ++at;  // a two-byte sequence, such as a character-set choice
      if (at < bytes.size() && (bytes[at] == '(' || bytes[at] == ')')) ++at;
    } else if (c == '\r') {
      column = 0;
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != '\x7f') {
      if (row < rows && column < columns) {
        grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = c;
      }
      ++column;
    }
  }
  return grid;
}

// A run of blanks in a new look is erased where the sequence is shorter than the blanks: with
// the move it costs, when more changes follow in its row; alone, when none do.
TEST_F(PtyTest, ARunOfBlanksIsErasedWhereThatSendsLess) {
  struct Case {
    int blanks;
    bool changeAfter;  // a Q further on in the row
    const char* sent;
  };
  const Case cases[] = {
      {8, false, "\x1b[12;40H\x1b[93;41m\x1b[8X"},
      {8, true, "\x1b[12;40H\x1b[93;41m        \x1b[12CQ"},
      {9, true, "\x1b[12;40H\x1b[93;41m\x1b[9X\x1b[20CQ"},
      {4, false, "\x1b[12;40H\x1b[93;41m    "},
  };
  ::setenv("TERM", "xterm-256color", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blanks);
    openDevice();
    CellBuffer screen = filledScreen('-', attribute(15, 1));
    device_->present(screen, Cursor{});
    settledOutput();
    for (int column = 40; column < 40 + c.blanks; ++column) {
      screen.at(12, column) = Cell{' ', attribute(14, 4)};
    }
    if (c.changeAfter) screen.at(12, 60) = Cell{'Q', attribute(14, 4)};
    device_->present(screen, Cursor{});
    const std::string sent = settledOutput();
    EXPECT_EQ(sent, c.sent);
    const std::vector<std::string> placed = placedCharacters(sent, kScreenRows, kScreenColumns);
    EXPECT_EQ(placed[11][59], c.changeAfter ? 'Q' : ' ');
    TearDown();
    stop_ = false;
    master_ = slave_ = -1;
    reader_ = std::thread();
  }
}

TEST(CentredOffset, HalfTheRoomLeftOverRoundedDown) {
  const struct {
    int terminal, screen, offset;
  } cases[] = {{120, 80, 20}, {81, 80, 0}, {82, 80, 1}, {80, 80, 0}, {60, 80, 0},
               {40, 25, 7},   {30, 25, 2}, {25, 25, 0}, {24, 25, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(centredOffset(c.terminal, c.screen), c.offset) << c.terminal << " " << c.screen;
  }
}

TEST_F(PtyTest, OnALargerTerminalTheScreenIsCentredAndTheMouseFollowsIt) {
  openDevice(120, 40);
  CellBuffer screen;
  screen.at(1, 1) = Cell{'Q', attribute(14, 1)};
  screen.at(25, 80) = Cell{'Z', attribute(14, 1)};
  device_->present(screen, Cursor{});
  std::vector<std::string> seen = placedCharacters(settledOutput(), 40, 120);
  EXPECT_EQ(seen[7][20], 'Q') << "row 1 column 1 seven rows down, twenty columns in";
  EXPECT_EQ(seen[31][99], 'Z');
  seen[7][20] = seen[31][99] = ' ';
  for (const std::string& line : seen) EXPECT_EQ(line, std::string(120, ' '));

  const struct {
    std::string report;
    MouseReport expected;
  } clicks[] = {
      {"\x1b[<0;21;8M", {1, 1, 1}},      // the screen's top left cell
      {"\x1b[<0;100;32m", {0, 25, 80}},  // its bottom right
      {"\x1b[<0;50;18M", {1, 11, 30}},
      {"\x1b[<0;5;3m", {0, 1, 1}},  // beside the screen: its nearest edge
      {"\x1b[<0;120;40M", {1, 25, 80}},
  };
  for (const auto& click : clicks) {
    type(click.report);
    withRescue([&] { device_->waitForInput(false); });
    EXPECT_EQ(device_->pollMouse(), click.expected) << ::testing::PrintToString(click.report);
  }

  // A resize centres it again, with the picture as it was.
  resizeTo(100, 30);
  seen = placedCharacters(settledOutput(), 30, 100);
  EXPECT_EQ(seen[2][10], 'Q');
  EXPECT_EQ(seen[26][89], 'Z');
  type("\x1b[<0;11;3m");
  withRescue([&] { device_->waitForInput(false); });
  EXPECT_EQ(device_->pollMouse(), (MouseReport{0, 1, 1}));
}

TEST_F(PtyTest, WhileTooSmallOnlyTheWaysOutActAndGrownBackEveryKeyDoes) {
  openDevice();
  resizeTo(70, 20);
  // Down, Enter and a letter are thrown away unseen; Ctrl-C, Ctrl-\ and a lone Esc come through.
  type("\x1b[B\rq\x03");
  EXPECT_EQ(nextKey(), keys::kCtrlC);
  type("\r\x1c");
  EXPECT_EQ(nextKey(), keys::kCtrlC);
  type("\x1b");
  EXPECT_EQ(nextKey(), keys::kEsc);
  type("\x1b[<0;19;19M");
  withRescue([&] { device_->waitForInput(false); });
  EXPECT_EQ(device_->pollMouse().buttons, 0) << "no click on a screen that cannot be seen";

  resizeTo(80, 25);
  type("\x1b[B");
  EXPECT_EQ(nextKey(), keys::kDown);
  type("\x1b[<0;19;19M");
  withRescue([&] { device_->waitForInput(false); });
  EXPECT_EQ(device_->pollMouse().buttons, 1);
}

TEST(PassesWhileTooSmall, OnlyEscAndCtrlC) {
  for (const std::string& key : {keys::kEsc, keys::kCtrlC}) EXPECT_TRUE(passesWhileTooSmall(key));
  for (const std::string& key : {keys::kDown, keys::kEnter, keys::kUp, std::string("o"),
                                 std::string("C"), std::string("\x1a")}) {
    EXPECT_FALSE(passesWhileTooSmall(key)) << ::testing::PrintToString(key);
  }
}

TEST_F(PtyTest, ATerminalThatCannotPlaceItsCursorIsRefusedBeforeAnythingIsSent) {
  ::setenv("TERM", "dumb", 1);
  openPty(80, 25);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave_, &before), 0);
  OpenedTerminal opened = TerminalDevice::open(slave_, slave_);
  EXPECT_EQ(opened.device, nullptr);
  EXPECT_EQ(opened.error, "tvchoose needs a terminal that can place its cursor (TERM is dumb)");
  termios after{};
  ::tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(settledOutput(), "") << "nothing sent";
}

// The system call that a thread (of this process) or a process is blocked in, or -1.
long blockedIn(const std::string& syscallFile) {
  std::ifstream file(syscallFile);
  std::string first;
  file >> first;  // "running" while it is not in a system call
  long number = -1;
  const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), number);
  return error == std::errc() && end == first.data() + first.size() ? number : -1;
}

long blockedIn(pid_t thread) {
  return blockedIn("/proc/self/task/" + std::to_string(thread) + "/syscall");
}

bool sleeping(long call) { return call == SYS_clock_nanosleep || call == SYS_nanosleep; }

bool sleeping(pid_t thread) { return sleeping(blockedIn(thread)); }

// Polls `condition` for a few seconds; false when it never held.
template <typename F>
bool eventually(F&& condition, Clock::duration patience = 30s) {
  const auto deadline = Clock::now() + patience;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST_F(PtyTest, WaitAnyKeyPausesQuietlyThenTakesOneKeyWhole) {
  openDevice();
  device_->suspend();
  settledOutput();
  std::atomic<pid_t> waiter = 0;
  std::atomic<bool> done = false;
  std::atomic<bool> rescued = false;
  std::thread wait([&] {
    waiter = ::gettid();
    rescued = withRescue([&] { device_->waitAnyKey(); });
    done = true;
  });
  ASSERT_TRUE(eventually([&] { return waiter != 0 && sleeping(waiter); }));
  termios during{};
  ::tcgetattr(slave_, &during);
  EXPECT_EQ(during.c_lflag & ECHO, 0u) << "the pause is already quiet";
  // A key typed during the pause is thrown away unseen; the wait goes on.
  type("q");
  ASSERT_TRUE(eventually([&] { return blockedIn(waiter) == SYS_read; }));
  EXPECT_FALSE(done) << "the key typed during the pause does not end the wait";
  type("\x1b[B");
  wait.join();
  EXPECT_FALSE(rescued) << "the arrow key ended the wait";
  pollfd fd = {slave_, POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 0), 0) << "the rest of the arrow's sequence was not left behind";
  const std::string echoed = settledOutput();
  EXPECT_EQ(echoed.find('q'), std::string::npos) << "not echoed: " << echoed;
  EXPECT_EQ(echoed.find("[B"), std::string::npos) << "not echoed: " << echoed;
}

TEST_F(PtyTest, AnEndSignalDuringWaitAnyKeyBringsTheEchoBack) {
  openPty(80, 25, false);
  termios before{};
  ::tcgetattr(slave_, &before);
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OpenedTerminal opened = TerminalDevice::open(slave_, slave_);
    if (!opened.device) ::_exit(3);
    TerminalDevice::installEndSignalHandlers();
    opened.device->suspend();
    opened.device->waitAnyKey();
    ::_exit(4);
  }
  // In the wait's pause or its read, and quiet: the end signals are ours by then, no longer
  // those that curses sets up while the terminal opens.
  const std::string childCall = "/proc/" + std::to_string(child) + "/syscall";
  const bool quiet = eventually(
      [&] {
        const long call = blockedIn(childCall);
        termios now{};
        return (sleeping(call) || call == SYS_read) && ::tcgetattr(slave_, &now) == 0 &&
               (now.c_lflag & ECHO) == 0;
      },
      20s);
  ::kill(child, quiet ? SIGTERM : SIGKILL);
  int status = 0;
  ASSERT_TRUE(eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20s))
      << "the signal ended the wait";
  ASSERT_TRUE(quiet) << "the wait never turned the echo off";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
  termios after{};
  ::tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "echo and line editing as they were";
}

// The modes change before the first byte of the screen goes out. With the terminal's output
// stopped, the device is held in that first write, raw already: an end signal there must give
// the shell its modes back.
TEST_F(PtyTest, AnEndSignalRightAfterTheModesChangeGivesThemBack) {
  openPty(80, 25, false);
  termios before{};
  ::tcgetattr(slave_, &before);
  ASSERT_NE(before.c_lflag & (ECHO | ICANON | ISIG), 0u);
  ASSERT_EQ(::tcflow(slave_, TCOOFF), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TerminalDevice::installEndSignalHandlers();
    OpenedTerminal opened = TerminalDevice::open(slave_, slave_);
    // The terminal taken goes out with the first picture.
    if (opened.device) opened.device->present(CellBuffer{}, Cursor{});
    ::_exit(opened.device ? 4 : 3);
  }
  const std::string childCall = "/proc/" + std::to_string(child) + "/syscall";
  const bool held = eventually(
      [&] {
        termios now{};
        return blockedIn(childCall) == SYS_write && ::tcgetattr(slave_, &now) == 0 &&
               (now.c_lflag & (ECHO | ICANON | ISIG)) == 0;
      },
      20s);
  ::kill(child, held ? SIGHUP : SIGKILL);
  ::tcflow(slave_, TCOON);
  int status = 0;
  const bool ended = eventually(
      [&] {
        char buffer[4096];
        pollfd fd = {master_, POLLIN, 0};
        while (::poll(&fd, 1, 0) > 0 && ::read(master_, buffer, sizeof buffer) > 0) {
        }
        return ::waitpid(child, &status, WNOHANG) == child;
      },
      20s);
  ASSERT_TRUE(ended) << "the signal ended the opening";
  ASSERT_TRUE(held) << "the terminal never stood raw in its first write";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGHUP) << status;
  termios after{};
  ::tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "echo, line editing and signal keys as they were";
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST_F(PtyTest, ABurstOfDragsIsTakenAsItsNewestAndNoPressIsLost) {
  openDevice();
  std::string burst = "\x1b[<0;30;10M";
  for (int i = 0; i < 900; ++i) {
    burst += "\x1b[<32;" + std::to_string(1 + i % 80) + ";" + std::to_string(1 + i % 25) + "M";
  }
  burst += "\x1b[<32;44;12M\x1b[<0;44;12m";
  // More than the terminal holds at once: typed from another thread while the device reads.
  std::thread typist([&] { type(burst); });
  std::vector<MouseReport> seen;
  int polls = 0;
  while (polls < 2000 && (seen.empty() || seen.back().buttons != 0)) {
    withRescue([&] { device_->waitForInput(!seen.empty() && seen.back().buttons != 0); });
    const MouseReport report = device_->pollMouse();
    ++polls;
    if (seen.empty() || !(report == seen.back())) seen.push_back(report);
  }
  typist.join();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), (MouseReport{1, 10, 30})) << "the press, where it was pressed";
  EXPECT_EQ(seen.back(), (MouseReport{0, 12, 44})) << "the release, where it was released";
  EXPECT_EQ(seen[seen.size() - 2], (MouseReport{1, 12, 44})) << "the newest drag before it";
  EXPECT_LT(polls, 100) << "902 reports drained in a few polls, not one each";
}

TEST_F(PtyTest, WithoutUnicodeLinesAndBlocksComeFromTheAlternateCharacterSet) {
  const ScopedLocale plainC("C");
  ::setenv("TERM", "vt100", 1);
  openDevice();
  const std::string sent = sentFor("\xDA\xC4\xC4\xBF\xB3\x19");  // ┌──┐│↓
  // vt100: SO selects the line-drawing set; l q k x are its corner, line and bar, and with no
  // down arrow in its set, the arrow has an ASCII stand-in.
  EXPECT_NE(sent.find("\x0elqqkx"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("+--+"), std::string::npos) << "no ASCII stand-ins: " << sent;
}

// A terminal description of the test's own, compiled into `folder` as tic does for a user.
::testing::AssertionResult compileTerminal(const fs::path& folder, const std::string& name,
                                           const std::string& description) {
  const fs::path source = folder / (name + ".src");
  std::ofstream(source) << description;
  const std::string compile = "tic -x -o '" + folder.string() + "' '" + source.string() + "'";
  if (std::system(compile.c_str()) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << compile;
}

// In a Latin-1 locale the shadow (█▄▀) and the scroll bar's thumb (╞═╡) are drawn with the
// terminal's own block characters from its description: the solid block where it has one, else
// its checkerboard, and the thumb in the checkerboard, so that it stands apart from the ends of
// its track (├─┤); a terminal with neither gets ASCII stand-ins that keep the two apart too.
TEST_F(PtyTest, InALatin1LocaleTheShadowAndTheThumbTakeTheTerminalsOwnBlocks) {
  const ScopedLocale latin1("en_US.ISO-8859-1");
  const testing::TempFolder folder("tv-terminfo");
  // vt100's set without its checkerboard: no block character at all.
  ASSERT_TRUE(compileTerminal(folder.path(), "tv-noblocks",
                              "tv-noblocks|vt100 without block characters,\n"
                              "\tacsc=``ffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~, "
                              "use=vt100,\n"));
  // What is sent for the shadow, the thumb and the end of a track: after the switch into the
  // line-drawing set (smacs), their letters in it; ASCII stand-ins go before the switch.
  const struct {
    const char* term;
    const char* before;
    const char* smacs;
    const char* letters;
  } cases[] = {
      {"linux", "", "\x0e", "000aaatqu"},             // a block and a checkerboard
      {"tmux-256color", "", "\x0e", "000aaatqu"},     // the same
      {"xterm-256color", "", "\x1b(0", "aaaaaatqu"},  // a checkerboard, no block
      {"tv-noblocks", "###+=+", "\x0e", "tqu"},       // neither
  };
  openPty(80, 25);
  for (const auto& c : cases) {
    ::setenv("TERMINFO_DIRS", (folder.path().string() + ":").c_str(), 1);
    ::setenv("TERM", c.term, 1);
    OpenedTerminal opened = TerminalDevice::open(slave_, slave_);
    ::unsetenv("TERMINFO_DIRS");
    ASSERT_NE(opened.device, nullptr) << c.term << ": " << opened.error;
    device_ = std::move(opened.device);
    const std::string sent = sentFor("\xDB\xDC\xDF\xC6\xCD\xB5\xC3\xC4\xB4");
    EXPECT_NE(sent.find(std::string(c.before) + c.smacs + c.letters), std::string::npos)
        << c.term << ": " << sent;
  }
}

// A locale name that spells its codeset is taken at its word, installed here or not; only a
// name without one is looked up.
TEST_F(PtyTest, LinesAreUnicodeWhereTheLocaleNamesUtf8) {
  const struct {
    const char* locale;
    bool unicode;
  } cases[] = {
      {"C", false},
      {"POSIX", false},
      {"C.UTF-8", true},
      {"en_US.utf8", true},
      {"xx_YY.Utf-8@euro", true},
      {"en_US.ISO-8859-1", false},
      {"no_such_name", false},
  };
  ::setenv("TERM", "xterm-256color", 1);
  openPty(80, 25);
  for (const auto& example : cases) {
    const ScopedLocale locale(example.locale);
    OpenedTerminal opened = TerminalDevice::open(slave_, slave_);
    ASSERT_NE(opened.device, nullptr) << opened.error;
    device_ = std::move(opened.device);
    const std::string sent = sentFor("\xC4");  // a frame's line
    EXPECT_EQ(sent.find("\xE2\x94\x80") != std::string::npos, example.unicode)
        << example.locale << ": " << sent;
  }
}

// A terminal that names line-drawing characters but cannot switch to their set gets ASCII
// stand-ins, not the letters of that set.
TEST_F(PtyTest, WithoutAWayIntoTheAlternateSetLinesAreAscii) {
  const ScopedLocale plainC("C");
  const testing::TempFolder folder("tv-terminfo");
  ASSERT_TRUE(compileTerminal(folder.path(), "tv-nosmacs",
                              "tv-nosmacs|vt100 that cannot switch sets,\n\tsmacs@, rmacs@, "
                              "use=vt100,\n"));
  ::setenv("TERMINFO", folder.path().c_str(), 1);
  ::setenv("TERM", "tv-nosmacs", 1);
  openDevice();
  ::unsetenv("TERMINFO");
  const std::string sent = sentFor("\xDA\xC4\xC4\xBF\xB3");  // ┌──┐│
  EXPECT_NE(sent.find("+--+|"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("lqqk"), std::string::npos) << sent;
}

TEST_F(PtyTest, CtrlZGivesTheTerminalBackStopsTheJobAndRedrawsOnContinue) {
  openPty(80, 25, false);
  termios before{};
  ::tcgetattr(slave_, &before);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setpgid(0, 0);  // a job of its own, so that the stop does not reach the test
    OpenedTerminal opened = TerminalDevice::open(slave_, slave_);
    if (!opened.device) ::_exit(3);
    TerminalDevice::installEndSignalHandlers();
    CellBuffer screen;
    for (int column = 1; column <= kScreenColumns; ++column) {
      screen.at(7, column) = Cell{'Q', attribute(14, 1)};
    }
    opened.device->present(screen, Cursor{});
    for (;;) {
      opened.device->waitForInput(false);
      if (opened.device->pollKey() == "x") ::_exit(5);
    }
  }
  std::string seen;
  const auto readUntil = [&](const std::string& text) {
    return eventually(
        [&] {
          pollfd fd = {master_, POLLIN, 0};
          while (::poll(&fd, 1, 0) > 0) {
            char buffer[4096];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(got));
          }
          return seen.find(text) != std::string::npos;
        },
        20s);
  };
  const std::string row = std::string(80, 'Q');
  ASSERT_TRUE(readUntil(row)) << "the picture was drawn";
  seen.clear();
  type("\x1a");
  int status = 0;
  ASSERT_TRUE(
      eventually([&] { return ::waitpid(child, &status, WUNTRACED | WNOHANG) == child; }, 20s));
  EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP) << status;
  termios stopped{};
  ::tcgetattr(slave_, &stopped);
  EXPECT_EQ(stopped.c_lflag, before.c_lflag) << "the shell's terminal while stopped";
  EXPECT_EQ(stopped.c_iflag, before.c_iflag);
  EXPECT_TRUE(readUntil("\x1b[?1002l")) << "mouse reports ended";

  seen.clear();
  ::kill(child, SIGCONT);
  EXPECT_TRUE(readUntil(row)) << "the whole picture again: " << ::testing::PrintToString(seen);
  EXPECT_NE(seen.find("\x1b[?1002h"), std::string::npos) << "mouse reports again";
  termios resumed{};
  ::tcgetattr(slave_, &resumed);
  EXPECT_EQ(resumed.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";
  type("x");
  ASSERT_TRUE(eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status;
}

}  // namespace
}  // namespace tv::host

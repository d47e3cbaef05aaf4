#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "host/cell_buffer.h"
#include "terminal/terminal_device.h"

namespace tv::host {
namespace {

// Curses colour numbers as terminals define them (ANSI order), independent of curses.h.
constexpr short kBlack = 0, kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kMagenta = 5, kCyan = 6,
                kWhite = 7;

TEST(TerminalLook, PcColoursLandOnTheTerminalColoursOfTheSameName) {
  struct Case {
    int pc;
    short terminal;
    const char* name;
  };
  const Case cases[] = {
      {0, kBlack, "black"},
      {1, kBlue, "blue"},
      {2, kGreen, "green"},
      {3, kCyan, "cyan"},
      {4, kRed, "red"},
      {5, kMagenta, "magenta"},
      {6, kYellow, "brown"},
      {7, kWhite, "light grey"},
      {8, kBlack + 8, "dark grey"},
      {9, kBlue + 8, "light blue"},
      {12, kRed + 8, "light red"},
      {14, kYellow + 8, "yellow"},
      {15, kWhite + 8, "white"},
  };
  for (const auto& c : cases) EXPECT_EQ(cursesColourOf(c.pc), c.terminal) << c.name;
}

TEST(TerminalLook, BrightForegroundsAreBrightColoursOrBold) {
  // The chooser's own colours: 15 on 1 (the highlight), 14 on 4 (the focused button), 8 on 7.
  EXPECT_EQ(terminalColourOf(attribute(15, 1), true), (TerminalColour{kWhite + 8, kBlue, false}));
  EXPECT_EQ(terminalColourOf(attribute(14, 4), true), (TerminalColour{kYellow + 8, kRed, false}));
  EXPECT_EQ(terminalColourOf(attribute(8, 7), true), (TerminalColour{kBlack + 8, kWhite, false}));
  EXPECT_EQ(terminalColourOf(attribute(15, 1), false), (TerminalColour{kWhite, kBlue, true}));
  EXPECT_EQ(terminalColourOf(attribute(14, 4), false), (TerminalColour{kYellow, kRed, true}));
  EXPECT_EQ(terminalColourOf(attribute(0, 7), false), (TerminalColour{kBlack, kWhite, false}));
}

TEST(TerminalLook, EveryAttributeLooksItsOwnWay) {
  for (bool sixteen : {true, false}) {
    std::set<std::tuple<int, int, bool>> looks;
    for (int background = 0; background < 8; ++background) {
      for (int foreground = 0; foreground < 16; ++foreground) {
        const TerminalColour colour = terminalColourOf(attribute(foreground, background), sixteen);
        looks.insert({colour.foreground, colour.background, colour.bold});
      }
    }
    // Sixteen foregrounds on eight backgrounds stay told apart, by colour or by bold.
    EXPECT_EQ(looks.size(), 128u) << (sixteen ? "16 colours" : "8 colours");
  }
}

TEST(TerminalLook, WithoutUnicodeBoxesAndArrowsStayReadable) {
  EXPECT_EQ(asciiStandInOf(218), '+');
  EXPECT_EQ(asciiStandInOf(196), '-');
  EXPECT_EQ(asciiStandInOf(205), '=') << "a double line keeps apart from a single one";
  EXPECT_EQ(asciiStandInOf(179), '|');
  EXPECT_EQ(asciiStandInOf(219), '#');
  EXPECT_EQ(asciiStandInOf(24), '^');
  EXPECT_EQ(asciiStandInOf(25), 'v');
  EXPECT_EQ(asciiStandInOf('q'), 'q');
}

TEST(TerminalLook, LinesBlocksAndArrowsHaveTheirAlternateCharacterSetLetters) {
  // A double line would look like a single one: the checkerboard. The blocks: the solid block,
  // else the checkerboard; the shades the other way round.
  const struct {
    int code;
    std::string_view letters;
  } cases[] = {{218, "l"},  {191, "k"},  {192, "m"},  {217, "j"}, {196, "q"}, {179, "x"},
               {195, "t"},  {180, "u"},  {194, "w"},  {193, "v"}, {197, "n"}, {205, "a"},
               {186, "a"},  {201, "a"},  {198, "a"},  {181, "a"}, {216, "a"}, {219, "0a"},
               {220, "0a"}, {223, "0a"}, {177, "a0"}, {24, "-"},  {25, "."},  {26, "+"},
               {27, ","},   {'A', ""},   {' ', ""},   {0, ""},    {130, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(acsLettersOf(static_cast<std::uint8_t>(c.code)), c.letters) << "code " << c.code;
  }
}

TEST(TerminalLook, EverySignalThatEndsAProcessAndCanBeCaughtIsAnEndSignal) {
  const std::vector<int> ends = endSignals();
  const std::set<int> set(ends.begin(), ends.end());
  for (const int s : {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,  SIGBUS,
                      SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM,  SIGTERM,
                      SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGRTMIN, SIGRTMAX}) {
    EXPECT_EQ(set.count(s), 1u) << "signal " << s;
  }
  // Those that cannot be caught, and those whose default does not end the process.
  for (const int s :
       {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGCHLD, SIGWINCH, SIGURG}) {
    EXPECT_EQ(set.count(s), 0u) << "signal " << s;
  }
  for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    EXPECT_TRUE(isFaultSignal(s)) << "signal " << s;
  }
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGXCPU, SIGALRM}) {
    EXPECT_FALSE(isFaultSignal(s)) << "signal " << s;
  }
}

TEST(TerminalLook, EscapeDelayIs25MillisecondsUnlessEscdelaySaysOtherwise) {
  using std::chrono::milliseconds;
  EXPECT_EQ(escapeDelay(nullptr), milliseconds(25));
  EXPECT_EQ(escapeDelay(""), milliseconds(25));
  EXPECT_EQ(escapeDelay("100"), milliseconds(100));
  EXPECT_EQ(escapeDelay("0"), milliseconds(0));
  EXPECT_EQ(escapeDelay("fast"), milliseconds(25));
  EXPECT_EQ(escapeDelay("-5"), milliseconds(25));
}

TEST(TerminalLook, TooSmallOrNoTerminalGetsAMessage) {
  EXPECT_EQ(terminalProblem(false, 80, 25), "tvchoose needs a terminal");
  EXPECT_EQ(terminalProblem(true, 60, 20),
            "tvchoose needs a terminal of at least 80 columns and 24 rows (this one has 60x20)");
  EXPECT_EQ(terminalProblem(true, 79, 40),
            "tvchoose needs a terminal of at least 80 columns and 24 rows (this one has 79x40)");
  EXPECT_EQ(terminalProblem(true, 200, 23),
            "tvchoose needs a terminal of at least 80 columns and 24 rows (this one has 200x23)");
  EXPECT_EQ(terminalProblem(true, 80, 24), "");
  EXPECT_EQ(terminalProblem(true, 132, 50), "");
}

TEST(TerminalLook, OpeningWithoutATerminalGivesTheMessageAndNoDevice) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  OpenedTerminal opened = TerminalDevice::open(fds[0], fds[1]);
  EXPECT_EQ(opened.device, nullptr);
  EXPECT_EQ(opened.error, "tvchoose needs a terminal");
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace tv::host

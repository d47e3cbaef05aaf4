#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/home.h"
#include "launch/batch_form.h"
#include "tmux_session.h"

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBaseBatch = launch::baseForm();
const std::string kStaleBatch = staleLaunchBatch();
const std::string kTemplate = "\"C:\\UTIL\\EDIT\"\r\n\"C:\\UTIL\\VIEW\"\r\n";

struct PtyRun {
  int status = -1;    // exit status, or -1 when it did not exit by itself
  std::string bytes;  // every byte the program wrote to its terminal
};

// Runs a program in `folder` on an 80x25 pseudo-terminal of its own (its controlling terminal),
// with `environment` on top of this process's, and keeps every byte it writes there.
PtyRun runOnOwnTerminal(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& environment,
                        const fs::path& folder) {
  PtyRun run;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  ::ioctl(master, TIOCSWINSZ, &size);
  const std::string slaveName = ::ptsname(master);
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int slave = ::open(slaveName.c_str(), O_RDWR);  // the session's terminal from now on
    if (slave < 0) ::_exit(126);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(slave, fd);
    ::close(slave);
    ::close(master);
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execv(arguments[0], arguments.data());
    ::_exit(127);
  }
  // Until the last holder of the terminal's far side has closed it (EIO); the deadline only keeps
  // a hung program from hanging the test.
  pollfd fd = {master, POLLIN, 0};
  while (::poll(&fd, 1, 20'000) > 0) {
    char buffer[4096];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    run.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  if (::waitpid(child, &status, WNOHANG) == 0) ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  ::close(master);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// The chooser on a real terminal: keys that end or stop it, signals, and terminals without
// Unicode. A prefix made by tv's first run, with stand-in editors that record being started.
class TerminalEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = temp_.path() / "prefix";
    record_ = temp_.path() / "record.txt";
    // tv without a file makes the prefix, then asks for one.
    ProcessResult first = runProcess({program("tv").string()}, environment());
    ASSERT_EQ(first.status, 2) << first.output;
    home_ = prefix_ / "drive_c" / "Tavelorn";
    const fs::path util = prefix_ / "drive_c" / "UTIL";
    text_ = prefix_ / "drive_c" / "TEXT";
    fs::create_directories(util);
    fs::create_directories(text_);
    for (const char* name : {"EDIT", "VIEW"})
      fs::create_symlink(program("e2e_recorder"), util / name);
    writeFile(text_ / "letter.txt", "Dear reader\n");
    writeFile(home_ / "TD.DAT", kTemplate);
    writeFile(home_ / "TV.Bat", kStaleBatch);
  }

  std::map<std::string, std::string> environment(const std::string& locale = "C.UTF-8") const {
    return withoutDesktopData({{"TAVELORN_PREFIX", prefix_.string()},
                               {"E2E_RECORD", record_.string()},
                               {"LANG", locale},
                               {"LC_ALL", locale}},
                              temp_.path() / "no-desktop-data");
  }

  // tv on letter.txt in a fresh 80x25 terminal; the pane notes the terminal settings around the
  // run and tv's status.
  void start(const std::string& before = "", const std::string& locale = "C.UTF-8") {
    startCommand(before + "'" + program("tv").string() + "' letter.txt", locale);
  }
  // `run`, a shell command, in the same way.
  void startCommand(const std::string& run, const std::string& locale = "C.UTF-8") {
    const std::string dir = temp_.path().string();
    const std::string command = "ulimit -c 0; cd '" + text_.string() + "' && stty -a > '" + dir +
                                "/stty.before' && " + run + "; echo \"E2E-END $?\"; stty -a > '" +
                                dir + "/stty.after'; exec sleep 600";
    session_ = std::make_unique<TmuxSession>(command, environment(locale));
  }

  void waitFor(const std::function<bool(const SeenScreen&)>& ready, const std::string& what) {
    SeenScreen seen;
    ASSERT_TRUE(session_->waitFor(ready, 20s, &seen))
        << "waited for " << what << "; the screen shows:\n"
        << seen.text();
  }

  void waitForChooser() {
    waitFor(
        [](const SeenScreen& s) {
          return s.row(1).find(" Tovrendalquishbury") != std::string::npos &&
                 s.row(10).find("C:\\UTIL\\EDIT") != std::string::npos &&
                 s.row(6).find("Into:") != std::string::npos;
        },
        "the chooser");
  }

  // tv's exit status, once the run has ended.
  int endStatus() {
    SeenScreen seen;
    EXPECT_TRUE(session_->waitForText("E2E-END", &seen)) << seen.text();
    const std::string text = seen.text();
    const std::size_t at = text.find("E2E-END ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 8);
  }

  // The terminal as the shell had it: modes, normal screen, no mouse reports, cursor shown.
  void expectTerminalGivenBack(const std::string& what) const {
    EXPECT_EQ(session_->paneFormat("#{alternate_on}"), "0") << what;
    EXPECT_EQ(session_->paneFormat("#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}"), "000")
        << what;
    EXPECT_EQ(session_->paneFormat("#{cursor_flag}"), "1") << what;
    const fs::path after = temp_.path() / "stty.after";
    SeenScreen seen;
    ASSERT_TRUE(session_->waitFor(
        [&](const SeenScreen&) { return fs::exists(after) && !readFile(after).empty(); }, 20s,
        &seen))
        << what;
    EXPECT_EQ(readFile(after), readFile(temp_.path() / "stty.before")) << what;
  }

  TempFolder temp_;
  fs::path prefix_, record_, home_, text_;
  std::unique_ptr<TmuxSession> session_;
};

TEST_F(TerminalEndToEnd, CtrlCAndCtrlBackslashEndTheRunAsEscDoes) {
  for (const char* key : {"C-c", "C-\\"}) {
    writeFile(home_ / "TV.Bat", kStaleBatch);
    fs::remove(home_ / "TXT.DAT");
    start();
    waitForChooser();
    session_->keys({key});
    EXPECT_EQ(endStatus(), 0) << key;
    EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch) << key;
    EXPECT_EQ(readFile(home_ / "TXT.DAT"), kTemplate) << key << ": the list saved";
    EXPECT_FALSE(fs::exists(record_)) << key << ": nothing launched";
    expectTerminalGivenBack(key);
    fs::remove(temp_.path() / "stty.after");
  }
}

TEST_F(TerminalEndToEnd, CtrlCInTheNewBoxStopsWithBreak) {
  for (const char* key : {"C-c", "C-\\"}) {
    writeFile(home_ / "TV.Bat", kStaleBatch);
    start();
    waitForChooser();
    session_->type("n");
    waitFor([](const SeenScreen& s) { return s.contains("New Program and Path"); }, "the New box");
    session_->keys({key});
    waitFor([](const SeenScreen& s) { return s.contains("Hit any key to return to system"); },
            "*Break* and the pause");
    EXPECT_TRUE(session_->screen().contains("*Break*")) << key;
    SeenScreen seen;
    for (int attempt = 0; attempt < 20 && !seen.contains("E2E-END"); ++attempt) {
      session_->type("q");
      session_->waitFor([](const SeenScreen& s) { return s.contains("E2E-END"); }, 1s, &seen);
    }
    endStatus();
    EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch) << key;
    EXPECT_FALSE(fs::exists(record_)) << key;
    expectTerminalGivenBack(key);
    fs::remove(temp_.path() / "stty.after");
  }
}

TEST_F(TerminalEndToEnd, CtrlCAndCtrlBackslashAtTheFatalPauseAreAnyKey) {
  for (const char* key : {"C-\\", "C-c"}) {
    // A template that is no regular file cannot be copied: the new list is not there.
    fs::remove(home_ / "TD.DAT");
    ASSERT_EQ(::mkfifo((home_ / "TD.DAT").c_str(), 0644), 0);
    writeFile(home_ / "TV.Bat", kStaleBatch);
    start();
    waitFor([](const SeenScreen& s) { return s.contains("Hit any key to return to system"); },
            "the fatal stop's pause");
    // A key during the short pause is thrown away: keep pressing until one is taken.
    bool ended = false;
    SeenScreen seen;
    for (int attempt = 0; attempt < 20 && !ended; ++attempt) {
      session_->keys({key});
      ended =
          session_->waitFor([](const SeenScreen& s) { return s.contains("E2E-END"); }, 1s, &seen);
    }
    ASSERT_TRUE(ended) << key << " ended nothing:\n" << seen.text();
    const int status = endStatus();
    EXPECT_NE(status, 128 + SIGQUIT) << key << ": no quit signal";
    EXPECT_NE(status, 128 + SIGINT) << key << ": no interrupt";
    EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch) << key;
    expectTerminalGivenBack(key);
    fs::remove(temp_.path() / "stty.after");
  }
}

TEST_F(TerminalEndToEnd, EverySignalThatEndsTheChooserGivesTheTerminalBack) {
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,
                         SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM,
                         SIGXCPU, SIGXFSZ, SIGSYS,  SIGPROF, SIGIO,   SIGVTALRM, SIGPWR};
  for (const int signalNumber : signals) {
    const std::string what = std::string("SIG") + ::sigabbrev_np(signalNumber);
    writeFile(home_ / "TV.Bat", kStaleBatch);
    start();
    waitForChooser();
    const int pid = session_->descendantNamed("tv");  // the chooser runs inside tv
    ASSERT_GT(pid, 0) << what;
    ASSERT_EQ(::kill(pid, signalNumber), 0) << what;
    EXPECT_EQ(endStatus(), 128 + signalNumber) << what;
    EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch) << what << ": no stale launch lines";
    EXPECT_FALSE(fs::exists(record_)) << what << ": the old launch did not run";
    expectTerminalGivenBack(what);
    fs::remove(temp_.path() / "stty.after");
  }
}

TEST_F(TerminalEndToEnd, AProgramKilledOutrightLeavesTvToGiveTheTerminalBack) {
  writeFile(home_ / "TV.Bat", kBaseBatch);
  // A program that takes the terminal and dies with it taken.
  const fs::path raw = prefix_ / "drive_c" / "UTIL" / "RAW";
  writeFile(raw, "#!/bin/sh\nprintf '\\033[?1049h'\nstty raw -echo\nkill -9 $$\n");
  fs::permissions(raw, fs::perms::owner_all);
  writeFile(home_ / "TXT.DAT", "\"C:\\UTIL\\EDIT\"\r\n\"C:\\UTIL\\RAW\"\r\n");
  start();
  waitForChooser();
  session_->keys({"Down", "Enter"});
  EXPECT_EQ(endStatus(), 128 + SIGKILL);
  EXPECT_TRUE(session_->screen().contains("tv: the batch was ended by signal 9 (SIGKILL)"))
      << session_->screen().text();
  expectTerminalGivenBack("SIGKILL");
}

// The DOS-style road has no tv to stand guard: the interpreter gives the terminal back itself.
TEST_F(TerminalEndToEnd, OnTheDosRoadAChooserKilledOutrightGivesTheTerminalBack) {
  writeFile(home_ / "TV.Bat", kBaseBatch);
  startCommand("'" + program("tvshell").string() + "' /C 'C:\\Tavelorn\\TV.Bat LETTER.TXT'");
  waitForChooser();
  const int chooser = session_->descendantNamed("TvChoose.EXE");
  ASSERT_GT(chooser, 0) << "the chooser the batch started";
  // Its mouse reports are on once it waits for keys.
  waitFor([&](const SeenScreen&) { return session_->paneFormat("#{mouse_sgr_flag}") == "1"; },
          "mouse reports on");
  ASSERT_EQ(::kill(chooser, SIGKILL), 0);
  endStatus();
  expectTerminalGivenBack("SIGKILL of the chooser on the DOS road");
  EXPECT_FALSE(fs::exists(record_)) << "nothing launched";
}

TEST_F(TerminalEndToEnd, CtrlZHandsTheTerminalToTheShellAndFgBringsThePictureBack) {
  const std::string dir = temp_.path().string();
  session_ = std::make_unique<TmuxSession>(
      "cd '" + text_.string() + "' && PS1='e2e> ' exec bash --norc --noprofile -i", environment());
  waitFor([](const SeenScreen& s) { return s.contains("e2e>"); }, "the shell's prompt");
  // tv alone on its line: a shell goes on with the rest of a list when its job stops.
  session_->type("stty -a > '" + dir + "/stty.before'");
  session_->keys({"Enter"});
  session_->type("'" + program("tv").string() + "' letter.txt");
  session_->keys({"Enter"});
  waitForChooser();
  session_->keys({"Down"});
  waitFor([](const SeenScreen& s) { return s.contains("Into: C:\\UTIL\\VIEW"); }, "VIEW");
  const std::string picture = session_->screen().text();

  session_->keys({"C-z"});
  waitFor([](const SeenScreen& s) { return s.contains("Stopped"); }, "the job stopped");
  EXPECT_EQ(session_->paneFormat("#{alternate_on}"), "0") << "the normal screen while stopped";
  EXPECT_EQ(session_->paneFormat("#{mouse_any_flag}#{mouse_button_flag}"), "00");
  // The typed line is on the screen before it runs: wait for what only its output shows.
  session_->type("stty -a > '" + dir + "/stty.during'; echo NOTED-$((20+6))");
  session_->keys({"Enter"});
  waitFor([](const SeenScreen& s) { return s.contains("NOTED-26"); }, "the shell taking a command");
  EXPECT_EQ(readFile(temp_.path() / "stty.during"), readFile(temp_.path() / "stty.before"))
      << "the shell's terminal modes while stopped";

  session_->type("fg");
  session_->keys({"Enter"});
  waitFor([&](const SeenScreen& s) { return s.text() == picture; }, "the whole picture again");
  // A stop sent from outside stops the job the same way.
  const int pid = session_->descendantNamed("tv");  // the chooser runs inside tv
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  // The first stop's line is still on the normal screen: wait for the shell's second.
  waitFor(
      [](const SeenScreen& s) {
        const std::string text = s.text();
        const std::size_t first = text.find("Stopped");
        return first != std::string::npos && text.find("Stopped", first + 1) != std::string::npos;
      },
      "the job stopped from outside");
  EXPECT_EQ(session_->paneFormat("#{alternate_on}"), "0");
  session_->type("fg");
  session_->keys({"Enter"});
  waitFor([&](const SeenScreen& s) { return s.text() == picture; }, "the picture after the stop");

  session_->keys({"Escape"});
  waitFor([&](const SeenScreen&) { return session_->paneFormat("#{alternate_on}") == "0"; },
          "the normal screen again");
  session_->type("echo E2E-END $?");
  session_->keys({"Enter"});
  waitFor([](const SeenScreen& s) { return s.contains("E2E-END 0"); }, "the end of the run");
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch);
}

TEST_F(TerminalEndToEnd, WithoutUnicodeTheFrameIsDrawnWithLineDrawingCharacters) {
  for (const char* term : {"vt100", "linux"}) {
    writeFile(home_ / "TV.Bat", kStaleBatch);
    start(std::string("TERM=") + term + " ", "C");
    waitForChooser();
    const SeenScreen seen = session_->screen();
    const std::string what = std::string("TERM=") + term + ":\n" + seen.text();
    EXPECT_EQ(seen.at(3, 13).glyph, "┌") << what;
    EXPECT_EQ(seen.at(3, 14).glyph, "─") << what;
    EXPECT_EQ(seen.at(3, 68).glyph, "┐") << what;
    EXPECT_EQ(seen.at(4, 13).glyph, "│") << what;
    EXPECT_EQ(seen.at(5, 13).glyph, "├") << what;
    EXPECT_EQ(seen.at(5, 68).glyph, "┤") << what;
    EXPECT_EQ(seen.at(21, 13).glyph, "└") << what;
    EXPECT_EQ(seen.at(21, 68).glyph, "┘") << what;
    EXPECT_EQ(seen.row(3).find('+'), std::string::npos) << what;
    session_->keys({"Escape"});
    EXPECT_EQ(endStatus(), 0) << term;
  }
}

TEST_F(TerminalEndToEnd, AHeldDownArrowRepeatsUntilReleased) {
  std::string list;
  for (int i = 1; i <= 99; ++i)
    list += "\"C:\\UTIL\\P" + std::to_string(100 + i).substr(1) + "\"\r\n";
  writeFile(home_ / "TXT.DAT", list);
  writeFile(home_ / "TV.Bat", kBaseBatch);
  start();
  waitFor([](const SeenScreen& s) { return s.contains("Into: C:\\UTIL\\P01"); }, "the chooser");
  // Held still, the terminal sends nothing more: the repeats come from the clock alone.
  session_->press(16, 64);
  // At or past P30: the highlight goes on moving between two looks at the screen.
  waitFor(
      [](const SeenScreen& s) {
        const std::string text = s.text();
        const std::size_t at = text.find("Into: C:\\UTIL\\P");
        return at != std::string::npos && text.size() >= at + 17 &&
               std::isdigit(static_cast<unsigned char>(text[at + 15])) &&
               std::isdigit(static_cast<unsigned char>(text[at + 16])) &&
               std::stoi(text.substr(at + 15, 2)) >= 30;
      },
      "the highlight carried down to P30 or further by the held button");
  session_->release(16, 64);
  // The New box is a barrier: it opens only after the release was taken, and while it is open
  // the Into field shows where the release left the highlight.
  session_->type("n");
  waitFor([](const SeenScreen& s) { return s.contains("New Program and Path"); }, "the New box");
  const std::string text = session_->screen().text();
  const std::size_t at = text.find("Into: C:\\UTIL\\P");
  ASSERT_NE(at, std::string::npos) << text;
  const int left = std::stoi(text.substr(at + 15, 2));
  EXPECT_GE(left, 30);
  session_->keys({"Enter"});  // an empty line closes the box
  waitFor([](const SeenScreen& s) { return !s.contains("New Program and Path"); },
          "the box closed");
  // Back in the loop no repeat follows: Up lands exactly one above.
  session_->keys({"Up"});
  const std::string above = "Into: C:\\UTIL\\P" + std::to_string(100 + left - 1).substr(1);
  waitFor([&](const SeenScreen& s) { return s.contains(above); }, above);
  session_->keys({"Escape"});
  EXPECT_EQ(endStatus(), 0);
}

TEST_F(TerminalEndToEnd, ATerminalWithoutCursorAddressingIsRefusedBeforeAnythingIsSent) {
  std::map<std::string, std::string> dumb = environment();
  dumb["TERM"] = "dumb";
  const PtyRun run = runOnOwnTerminal({program("tv").string(), "letter.txt"}, dumb, text_);
  EXPECT_EQ(run.status, 1) << run.bytes;
  EXPECT_NE(run.bytes.find("tv needs a terminal that can place its cursor (TERM is dumb)"),
            std::string::npos)
      << run.bytes;
  // No mouse mode, no alternate screen, no clear: not one control sequence.
  EXPECT_EQ(run.bytes.find('\x1b'), std::string::npos) << ::testing::PrintToString(run.bytes);
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch) << "nothing stale left to launch";
  EXPECT_FALSE(fs::exists(record_)) << "nothing started";
}

}  // namespace
}  // namespace tv::e2e

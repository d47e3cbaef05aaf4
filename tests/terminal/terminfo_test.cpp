// ncurses itself is the measure: every answer of the description reader is compared with what
// ncurses's setupterm, tigetstr, tigetnum and tigetflag answer in the same environment.
#include "terminal/terminfo.h"

#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tv::host {
namespace {

namespace fs = std::filesystem;

// Every standard capability as text, "name=value", or "name" alone where it is absent.
std::vector<std::string> ncursesReading() {
  std::vector<std::string> seen;
  for (int i = 0; boolnames[i] != nullptr; ++i) {
    seen.push_back(std::string(boolnames[i]) + "=" + std::to_string(::tigetflag(boolnames[i])));
  }
  for (int i = 0; numnames[i] != nullptr; ++i) {
    seen.push_back(std::string(numnames[i]) + "=" + std::to_string(::tigetnum(numnames[i])));
  }
  for (int i = 0; strnames[i] != nullptr; ++i) {
    const char* value = ::tigetstr(strnames[i]);
    const bool absent = value == nullptr || value == reinterpret_cast<char*>(-1);
    seen.push_back(std::string(strnames[i]) + (absent ? "" : "=" + std::string(value)));
  }
  return seen;
}

std::vector<std::string> ownReading() {
  std::vector<std::string> seen;
  for (int i = 0; boolnames[i] != nullptr; ++i) {
    seen.push_back(std::string(boolnames[i]) + "=" + std::to_string(terminfoFlag(boolnames[i])));
  }
  for (int i = 0; numnames[i] != nullptr; ++i) {
    seen.push_back(std::string(numnames[i]) + "=" + std::to_string(terminfoNumber(numnames[i])));
  }
  for (int i = 0; strnames[i] != nullptr; ++i) {
    const char* value = terminfoString(strnames[i]);
    seen.push_back(std::string(strnames[i]) + (value == nullptr ? "" : "=" + std::string(value)));
  }
  return seen;
}

// ncurses's reading of $TERM, or nothing when it finds no description.
std::optional<std::vector<std::string>> ncursesLoads() {
  // Not a terminal: ncurses keeps the description's own size rather than a window's.
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int error = 0;
  const bool loaded = ::setupterm(nullptr, fd, &error) == OK;
  ::close(fd);
  if (!loaded) return std::nullopt;
  std::vector<std::string> seen = ncursesReading();
  ::del_curterm(cur_term);
  cur_term = nullptr;
  return seen;
}

// What one reading has that the other has not, for a message that names the capabilities.
std::string differences(const std::optional<std::vector<std::string>>& read,
                        const std::optional<std::vector<std::string>>& expected) {
  if (!read || !expected) return read ? "ncurses finds none" : "found none";
  std::string said;
  for (std::size_t i = 0; i < read->size() && i < expected->size(); ++i) {
    if ((*read)[i] != (*expected)[i]) said += " [" + (*read)[i] + " vs " + (*expected)[i] + "]";
  }
  return said;
}

std::optional<std::vector<std::string>> ownLoads() {
  if (!loadTerminfo()) return std::nullopt;
  std::vector<std::string> seen = ownReading();
  unloadTerminfo();
  return seen;
}

// The variables that steer the search, as a test sets them, and as they were before.
class TerminfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kSteering) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : kSteering) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  static constexpr const char* kSteering[] = {"TERM", "TERMINFO", "TERMINFO_DIRS", "HOME",
                                              "LINES", "COLUMNS"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(TerminfoTest, ReadsEveryStandardCapabilityAsNcursesDoes) {
  // The old format with numbers of 16 bits, the newer of 32, and entries with few capabilities.
  for (const char* term : {"xterm-256color", "vt100", "linux", "screen-256color",
                           "tmux-256color", "dumb", "xterm", "ansi", "rxvt-unicode"}) {
    ::setenv("TERM", term, 1);
    const std::optional<std::vector<std::string>> expected = ncursesLoads();
    if (!expected) continue;  // not installed here
    const std::optional<std::vector<std::string>> read = ownLoads();
    ASSERT_TRUE(read.has_value()) << term;
    EXPECT_EQ(*read, *expected) << term << differences(read, expected);
  }
}

// Descriptions of one terminal whose columns say which folder it was found in.
class TerminfoSearchTest : public TerminfoTest {
 protected:
  void SetUp() override {
    TerminfoTest::SetUp();
    ::setenv("TERM", "tv-probe", 1);
    ::setenv("HOME", (root_.path() / "home").c_str(), 1);
  }
  void place(const std::string& folder, int width) {
    const fs::path source = root_.path() / "probe.src";
    std::ofstream(source) << "tv-probe|a terminal for tests,\n\tcols#" << width
                          << ", cup=\\E[%i%p1%d;%p2%dH,\n";
    const fs::path into = root_.path() / folder;
    fs::create_directories(into);
    const std::string compile = "tic -o '" + into.string() + "' '" + source.string() + "'";
    ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
  }
  std::string at(const std::string& folder) const { return (root_.path() / folder).string(); }
  testing::TempFolder root_{"tv-terminfo"};
};

TEST_F(TerminfoSearchTest, FindsTheDescriptionNcursesFinds) {
  place("terminfo", 11);
  place("dirs-a", 33);
  place("dirs-b", 44);
  struct Case {
    const char* what;
    bool homeEntry;  // whether ~/.terminfo holds one
    std::optional<std::string> terminfo;
    std::optional<std::string> dirs;
  };
  const std::vector<Case> cases = {
      {"TERMINFO first", true, at("terminfo"), at("dirs-a")},
      {"a TERMINFO without it passes on to the home folder", true, at("none"), at("dirs-a")},
      {"the home folder before TERMINFO_DIRS", true, std::nullopt, at("dirs-a")},
      {"TERMINFO_DIRS in order", false, std::nullopt,
       at("none") + ":" + at("dirs-b") + ":" + at("dirs-a")},
      {"an empty entry of TERMINFO_DIRS", false, std::nullopt, ":" + at("dirs-b")},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_.path() / "home/.terminfo");
    if (c.homeEntry) place("home/.terminfo", 22);
    for (const auto& [name, value] : {std::pair{"TERMINFO", c.terminfo}, {"TERMINFO_DIRS", c.dirs}}) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
    const std::optional<std::vector<std::string>> expected = ncursesLoads();
    ASSERT_TRUE(expected.has_value()) << c.what;
    const std::optional<std::vector<std::string>> read = ownLoads();
    EXPECT_EQ(read, expected) << c.what << differences(read, expected);
  }
}

TEST_F(TerminfoSearchTest, ABrokenEntryIsPassedForTheNextFolder) {
  place("good", 55);
  fs::create_directories(root_.path() / "broken/t");
  std::ofstream(root_.path() / "broken/t/tv-probe") << "not a compiled description";
  ::setenv("TERMINFO_DIRS", (at("broken") + ":" + at("good")).c_str(), 1);
  ASSERT_TRUE(loadTerminfo());
  EXPECT_EQ(terminfoNumber("cols"), 55);
  unloadTerminfo();
}

TEST_F(TerminfoSearchTest, NamesThatWouldLeaveTheFolderFindNothing) {
  place("terminfo", 11);
  ::setenv("TERMINFO", at("terminfo").c_str(), 1);
  for (const char* name : {"../terminfo/t/tv-probe", ".", "..", "t/tv-probe"}) {
    ::setenv("TERM", name, 1);
    EXPECT_FALSE(loadTerminfo()) << name;
  }
}

TEST_F(TerminfoTest, NamesOfNoCapabilityAnswerAsNcursesDoes) {
  ::setenv("TERM", "vt100", 1);
  ASSERT_TRUE(loadTerminfo());
  EXPECT_EQ(terminfoString("no-such"), nullptr);
  EXPECT_EQ(terminfoNumber("cup"), -2);  // a string, not a number
  EXPECT_EQ(terminfoFlag("cols"), -1);   // a number, not a flag
  EXPECT_EQ(terminfoNumber("cols"), 80);
  EXPECT_EQ(terminfoFlag("am"), 1);
  unloadTerminfo();
  EXPECT_EQ(terminfoString("cup"), nullptr);
}

}  // namespace
}  // namespace tv::host

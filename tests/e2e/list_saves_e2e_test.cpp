// Two choosers open on one list in two terminals: what one saves, the other's save keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string quoted(const std::vector<std::string>& entries) {
  std::string bytes;
  for (const std::string& entry : entries) bytes += "\"" + entry + "\"\r\n";
  return bytes;
}

const std::string kEdit = "C:\\UTIL\\EDIT", kView = "C:\\UTIL\\VIEW", kPage = "C:\\UTIL\\PAGE";

class TwoChoosers : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = temp_.path() / "prefix";
    ProcessResult first = runProcess({program("tv").string()}, environment("first"));
    ASSERT_EQ(first.status, 2) << first.output;
    home_ = prefix_ / "drive_c" / "Tavelorn";
    const fs::path util = prefix_ / "drive_c" / "UTIL";
    fs::create_directories(util);
    for (const char* name : {"EDIT", "VIEW", "PAGE", "SHOW", "LOOK"}) {
      fs::create_symlink(program("e2e_recorder"), util / name);
    }
    writeFile(temp_.path() / "letter.txt", "Dear reader\n");
    writeFile(home_ / "TXT.DAT", quoted({kEdit, kView, kPage}));
  }

  std::map<std::string, std::string> environment(const std::string& run) const {
    return withoutDesktopData({{"TAVELORN_PREFIX", prefix_.string()},
                               {"E2E_RECORD", (temp_.path() / (run + ".record")).string()},
                               {"LANG", "C.UTF-8"},
                               {"LC_ALL", "C.UTF-8"}},
                              temp_.path() / "no-desktop-data");
  }

  // A terminal running tv on the letter, its chooser up: the list is loaded.
  std::unique_ptr<TmuxSession> open(const std::string& run) const {
    const std::string command = "cd '" + temp_.path().string() + "' && '" + program("tv").string() +
                                "' letter.txt; echo \"E2E-END $?\"; exec sleep 600";
    auto session = std::make_unique<TmuxSession>(command, environment(run));
    waitFor(*session, "the chooser", [](const SeenScreen& s) {
      return s.row(6).find("Into:") != std::string::npos &&
             s.row(10).find(kEdit) != std::string::npos;
    });
    return session;
  }

  static void waitFor(const TmuxSession& session, const std::string& what,
                      const std::function<bool(const SeenScreen&)>& ready) {
    SeenScreen seen;
    ASSERT_TRUE(session.waitFor(ready, 20s, &seen))
        << "waited for " << what << "; the screen shows:\n"
        << seen.text();
  }

  static bool listShows(const SeenScreen& s, const std::string& entry) {
    for (int row = 10; row <= 16; ++row) {
      if (s.row(row).find(entry + " ") != std::string::npos) return true;
    }
    return false;
  }

  // New with `path`: it is added and launched at once, and the run ends.
  static void addNew(const TmuxSession& session, const std::string& path) {
    session.type("n");
    waitFor(session, "the New box", [](const SeenScreen& s) {
      return s.row(18).find("New Program and Path:") != std::string::npos;
    });
    session.type(path);
    session.keys({"Enter"});
    waitFor(session, "the end of the run",
            [](const SeenScreen& s) { return s.contains("E2E-END 0"); });
  }

  // Delete of `entry`, found by moving the highlight down to it; the chooser stays up.
  static void remove(const TmuxSession& session, const std::string& entry) {
    for (std::string into = session.screen().row(6);
         into.find("Into: " + entry + " ") == std::string::npos; into = session.screen().row(6)) {
      session.keys({"Down"});
      waitFor(session, "the highlight to move",
              [&](const SeenScreen& s) { return s.row(6) != into; });
    }
    session.type("d");
    waitFor(session, entry + " gone from the list",
            [&](const SeenScreen& s) { return !listShows(s, entry); });
  }

  static void leave(const TmuxSession& session) {
    session.keys({"Escape"});
    waitFor(session, "the end of the run",
            [](const SeenScreen& s) { return s.contains("E2E-END 0"); });
  }

  TempFolder temp_;
  fs::path prefix_, home_;
};

TEST_F(TwoChoosers, EachKeepsWhatTheOtherSaved) {
  struct Case {
    std::string what;
    std::function<void(const TmuxSession&)> first;   // acts and leaves first
    std::function<void(const TmuxSession&)> second;  // then this one
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {"New in both",
       [](const TmuxSession& s) { addNew(s, "C:\\UTIL\\SHOW"); },
       [](const TmuxSession& s) { addNew(s, "C:\\UTIL\\LOOK"); },
       {kEdit, kView, kPage, "C:\\UTIL\\SHOW", "C:\\UTIL\\LOOK"}},
      {"Delete in one, Esc in the other",
       [](const TmuxSession& s) {
         remove(s, kView);
         leave(s);
       },
       [](const TmuxSession& s) { leave(s); },
       {kEdit, kPage}},
      {"Deletes of different entries",
       [](const TmuxSession& s) {
         remove(s, kView);
         leave(s);
       },
       [](const TmuxSession& s) {
         remove(s, kPage);
         leave(s);
       },
       {kEdit}},
      {"Delete in one, New in the other",
       [](const TmuxSession& s) {
         remove(s, kEdit);
         leave(s);
       },
       [](const TmuxSession& s) { addNew(s, "C:\\UTIL\\SHOW"); },
       {kView, kPage, "C:\\UTIL\\SHOW"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(home_ / "TXT.DAT", quoted({kEdit, kView, kPage}));
    // Both have loaded the list before either saves it.
    const std::unique_ptr<TmuxSession> one = open("one");
    const std::unique_ptr<TmuxSession> two = open("two");
    c.first(*one);
    c.second(*two);
    EXPECT_EQ(readFile(home_ / "TXT.DAT"), quoted(c.list));
  }
}

}  // namespace
}  // namespace tv::e2e

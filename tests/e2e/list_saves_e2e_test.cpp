// Two choosers open on one list in two terminals: what one saves, the other's save keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// What a run in the middle of its save of `list` holds: the lock on the list itself.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& list) : fd_(::open(list.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0) << list;
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The other run's save, put in place by rename while it holds the lock on the list it replaces.
void saveAsAnotherRun(const fs::path& list, const std::string& bytes) {
  const fs::path next = list.parent_path() / ".TXT.DAT.other";
  writeFile(next, bytes);
  fs::rename(next, list);
}

bool showsTheWait(const SeenScreen& s) {
  return s.row(25).find("Waiting for another run's save of C:\\Tavelorn\\TXT.dat") !=
             std::string::npos &&
         s.row(25).find("Ctrl-C gives up") != std::string::npos;
}

TEST_F(TwoChoosers, ASaveWaitingForAnotherRunsLockSaysSoAndCtrlCGivesItUp) {
  const fs::path list = home_ / "TXT.DAT";
  HeldLock held(list);
  const std::unique_ptr<TmuxSession> session = open("waiting");
  remove(*session, kView);
  const std::string theirs = quoted({kEdit, kView, kPage, "C:\\UTIL\\SHOW"});
  session->keys({"Escape"});
  const auto asked = std::chrono::steady_clock::now();
  waitFor(*session, "the wait on the screen", showsTheWait);
  const auto shown = std::chrono::steady_clock::now();
  session->keys({"C-c"});
  waitFor(*session, "the end of the run",
          [](const SeenScreen& s) { return s.contains("E2E-END 130"); });
  const auto ended = std::chrono::steady_clock::now();
  saveAsAnotherRun(list, theirs);
  held.release();
  std::printf("the wait showed %lld ms after Esc; the run ended %lld ms after Ctrl-C\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(shown - asked).count()),
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(ended - shown).count()));
  EXPECT_TRUE(session->screen().contains("Save of C:\\Tavelorn\\TXT.dat given up.") &&
              session->screen().contains("This run's change to the list was not saved."))
      << session->screen().text();
  EXPECT_EQ(readFile(list), theirs) << "the list as the other run left it";
  EXPECT_FALSE(fs::exists(temp_.path() / "waiting.record")) << "nothing launched";
}

TEST_F(TwoChoosers, ALockOnAnotherListHoldsNothingUpAndTheWaitEndsWithTheLock) {
  const fs::path other = home_ / "MD.DAT";
  writeFile(other, quoted({kEdit}));
  {
    HeldLock elsewhere(other);
    const std::unique_ptr<TmuxSession> session = open("free");
    remove(*session, kPage);
    leave(*session);
    EXPECT_EQ(readFile(home_ / "TXT.DAT"), quoted({kEdit, kView}));
  }
  writeFile(home_ / "TXT.DAT", quoted({kEdit, kView, kPage}));
  const fs::path list = home_ / "TXT.DAT";
  HeldLock held(list);
  const std::unique_ptr<TmuxSession> session = open("waiting");
  remove(*session, kView);
  session->keys({"Escape"});
  waitFor(*session, "the wait on the screen", showsTheWait);
  saveAsAnotherRun(list, quoted({kEdit, kView, kPage, "C:\\UTIL\\SHOW"}));
  held.release();
  waitFor(*session, "the end of the run",
          [](const SeenScreen& s) { return s.contains("E2E-END 0"); });
  // This run's Delete applied to the list as the other run left it.
  EXPECT_EQ(readFile(list), quoted({kEdit, kPage, "C:\\UTIL\\SHOW"}));
}

}  // namespace
}  // namespace tv::e2e

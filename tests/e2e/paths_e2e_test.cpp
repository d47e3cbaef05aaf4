#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A word for /bin/sh that stands for `text` exactly.
std::string quoted(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// A prefix made by tv's first run, with a stand-in editor C:\UTIL\EDIT that records how it was
// started, and a batch program beside it.
class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(runProcess({program("tv").string()}, environment()).status, 2);
    fs::create_directories(util_);
    fs::create_directories(text_);
    fs::create_directories(docs_);
    fs::create_symlink(program("e2e_recorder"), util_ / "EDIT");
    writeFile(util_ / "RUN.BAT", "@EDIT %1\r\n");
    writeFile(home_ / "TD.DAT", "\"C:\\UTIL\\EDIT\"\r\n");
  }

  std::map<std::string, std::string> environment() const {
    return withoutDesktopData({{"TAVELORN_PREFIX", prefix_.string()},
                               {"E2E_RECORD", record_.string()},
                               {"LANG", "C.UTF-8"},
                               {"LC_ALL", "C.UTF-8"}},
                              temp_.path() / "no-desktop-data");
  }

  void start(const std::vector<std::string>& arguments) {
    std::string command = "cd " + quoted(docs_.string()) + " && " + quoted(program("tv").string());
    for (const std::string& argument : arguments) command += " " + quoted(argument);
    command += "; echo \"E2E-END $?\"; exec sleep 600";
    session_ = std::make_unique<TmuxSession>(command, environment());
  }

  // The status tv ended with, as the pane printed it; -1 when it did not end.
  int endStatus(SeenScreen& seen) const {
    if (!session_->waitForText("E2E-END", &seen)) return -1;
    for (int row = 1; row <= static_cast<int>(seen.rows.size()); ++row) {
      const std::string text = seen.row(row);
      const std::size_t at = text.find("E2E-END ");
      if (at != std::string::npos) return std::stoi(text.substr(at + 8));
    }
    return -1;
  }

  TempFolder temp_;
  fs::path prefix_ = temp_.path() / "prefix";
  fs::path record_ = temp_.path() / "record.txt";
  fs::path home_ = prefix_ / "drive_c" / "Tavelorn";
  fs::path util_ = prefix_ / "drive_c" / "UTIL";
  fs::path text_ = prefix_ / "drive_c" / "TEXT";
  fs::path docs_ = temp_.path() / "docs";
  std::unique_ptr<TmuxSession> session_;
};

// Every path opens: one too deep for any alias on a drive of its own (the program gets the real
// host path, and a program in such a folder runs from there), and one entry no launch line can
// hold, beside others, ends the run only when it is chosen. A document where PROGRAM goes is
// refused before any list is touched.
TEST_F(Paths, DeepFilesOpenAndOneLongEntryKeepsNoOtherFromTheUser) {
  fs::path deep = docs_;
  while (deep.string().size() < 300) deep /= "a";  // no alias is shorter than "a"
  fs::create_directories(deep);
  const fs::path deepFile = deep / "notes.txt";
  ASSERT_GE(deepFile.string().size(), 300u);
  writeFile(deepFile, "x");
  fs::create_symlink(program("e2e_recorder"), deep / "prog");
  const std::string sixtyName = std::string(48, 'S') + ".TXT";
  const std::string sixtyDos = "C:\\TEXT\\" + sixtyName;
  ASSERT_EQ(sixtyDos.size(), 60u);
  writeFile(text_ / sixtyName, "x");
  writeFile(docs_ / "notes.txt", "x");
  writeFile(docs_ / "dup.txt", "x");
  const std::string huge = "\"C:\\UTIL\\" + std::string(1 << 20, 'H') + "\"\r\n";
  const std::string editAndRun = "\"C:\\UTIL\\RUN.BAT\"\r\n\"C:\\UTIL\\EDIT\"\r\n";

  struct Case {
    std::string why;
    std::string list;  // TXT.DAT
    std::vector<std::string> arguments;
    std::string chooserShows;       // empty: no chooser comes up
    std::vector<std::string> keys;  // "o" types O, other names are tmux keys
    int status;
    std::string recorded;  // how the program was started, up to its tail; empty: nothing ran
    std::string screenShows;
  };
  const Case cases[] = {
      {"a file 300 characters deep",
       "\"C:\\UTIL\\EDIT\"\r\n",
       {deepFile.string()},
       "Y:\\NOTES.TXT",
       {"o"},
       0,
       "program=EDIT\ncwd=" + util_.string() + "\narg=" + deepFile.string() + "\n",
       ""},
      {"a program in a folder that deep",
       "",
       {(deep / "prog").string(), deepFile.string()},
       "Y:\\PROG",
       {"o"},
       0,
       "program=prog\ncwd=" + deep.string() + "\narg=" + deepFile.string() + "\n",
       ""},
      {"a 1 MiB entry beside a usable one",
       huge + "\"C:\\UTIL\\EDIT\"\r\n",
       {"notes.txt"},
       "C:\\UTIL\\EDIT",
       {"Down", "o"},
       0,
       "program=EDIT\ncwd=" + util_.string() + "\narg=" + (docs_ / "notes.txt").string() + "\n",
       ""},
      {"a 60-character DOS target beside a batch entry",
       editAndRun,
       {sixtyDos},
       "C:\\UTIL\\EDIT",
       {"Down", "o"},
       0,
       "program=EDIT\ncwd=" + util_.string() + "\narg=" + (text_ / sixtyName).string() + "\n",
       ""},
      {"the batch entry chosen on that target",
       editAndRun,
       {sixtyDos},
       "C:\\UTIL\\RUN.BAT",
       {"o"},
       1,
       "",
       "Bad file name"},
      {"a document where PROGRAM goes",
       "\"C:\\UTIL\\EDIT\"\r\n",
       {"notes.txt", "dup.txt"},
       "",
       {},
       2,
       "",
       "tv: notes.txt: not a program"},
  };
  for (const Case& c : cases) {
    writeFile(home_ / "TXT.DAT", c.list);
    std::error_code ignored;
    fs::remove(record_, ignored);
    start(c.arguments);
    SeenScreen seen;
    if (!c.chooserShows.empty()) {
      // Polled, however long the list: the chooser must come up at all.
      if (!session_->waitFor(
              [&](const SeenScreen& s) {
                return s.row(1).find(" Tovrendalquishbury") != std::string::npos &&
                       s.contains(c.chooserShows);
              },
              20s, &seen)) {
        ADD_FAILURE() << c.why << ": the chooser did not come up:\n" << seen.text();
        continue;
      }
    }
    for (const std::string& key : c.keys) {
      if (key.size() == 1) {
        session_->type(key);
      } else {
        session_->keys({key});
      }
    }
    if (!c.screenShows.empty()) {
      EXPECT_TRUE(session_->waitForText(c.screenShows, &seen)) << c.why << "\n" << seen.text();
    }
    int status = -1;
    // The fatal stop waits for a key; a key typed before its pause is drawn may be lost.
    for (int attempt = 0; attempt < 20 && status == -1; ++attempt) {
      if (seen.contains("Hit any key to return to system")) session_->type("Q");
      if (session_->waitFor([](const SeenScreen& s) { return s.contains("E2E-END"); }, 1s, &seen)) {
        status = endStatus(seen);
      }
    }
    EXPECT_EQ(status, c.status) << c.why << "\n" << seen.text();
    const std::string recorded = fs::exists(record_) ? readFile(record_) : "";
    EXPECT_EQ(recorded.substr(0, recorded.find("tail=")), c.recorded) << c.why;
    if (c.chooserShows.empty()) {
      EXPECT_EQ(readFile(home_ / "TXT.DAT"), c.list) << c.why << ": the list is as it was";
    }
  }
}

}  // namespace
}  // namespace tv::e2e

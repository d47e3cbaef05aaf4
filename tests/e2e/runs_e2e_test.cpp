// Runs of tv side by side in one prefix, each in a terminal of its own, or one inside another:
// every run launches through its own batch, a signal to tv ends its whole run, and files that
// are no regular file are refused at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launch/batch_form.h"
#include "tmux_session.h"

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBaseBatch = launch::baseForm();
const std::vector<std::string> kPrograms = {"EDIT", "VIEW", "PAGE"};

std::string quoted(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += "\"C:\\UTIL\\" + name + "\"\r\n";
  return list;
}

// Gone, or ended and only waiting to be reaped.
bool processGone(int pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

class Runs : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = temp_.path() / "prefix";
    runtime_ = temp_.path() / "runtime";
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    ProcessResult first = runProcess({program("tv").string()}, environment(runtime_));
    ASSERT_EQ(first.status, 2) << first.output;
    home_ = prefix_ / "drive_c" / "Tavelorn";
    util_ = prefix_ / "drive_c" / "UTIL";
    text_ = prefix_ / "drive_c" / "TEXT";
    fs::create_directories(util_);
    fs::create_directories(text_);
    for (const std::string& name : kPrograms)
      fs::create_symlink(program("e2e_recorder"), util_ / name);
    writeFile(home_ / "TD.DAT", quoted(kPrograms));
    writeFile(text_ / "letter.txt", "Dear reader\n");
  }

  // `runtime` empty: no usable XDG_RUNTIME_DIR, so the runs' folders are in the prefix.
  std::map<std::string, std::string> environment(const fs::path& runtime,
                                                 const fs::path& record = {}) const {
    return withoutDesktopData(
        {{"TAVELORN_PREFIX", prefix_.string()},
         {"XDG_RUNTIME_DIR", runtime.string()},
         {"E2E_RECORD", record.empty() ? (temp_.path() / "record").string() : record.string()},
         {"LANG", "C.UTF-8"},
         {"LC_ALL", "C.UTF-8"}},
        temp_.path() / "no-desktop-data");
  }

  // tv on `file` in C:\TEXT; the pane notes the terminal modes around the run and tv's status,
  // and waits for a line before it notes them after.
  std::unique_ptr<TmuxSession> start(const std::string& file,
                                     const std::map<std::string, std::string>& environment,
                                     const std::string& tag = "",
                                     const std::string& programArgument = "") const {
    const std::string dir = temp_.path().string();
    const std::string given = programArgument.empty() ? "" : "'" + programArgument + "' ";
    const std::string command = "ulimit -c 0; cd '" + text_.string() + "' && stty -a > '" + dir +
                                "/stty.before" + tag + "' && '" + program("tv").string() + "' " +
                                given + "'" + file + "'; s=$?; echo $s > '" + dir + "/status" +
                                tag + "'; echo \"E2E-END $s\"; read line; stty -a > '" + dir +
                                "/stty.after" + tag + "'; exec sleep 600";
    return std::make_unique<TmuxSession>(command, environment);
  }

  static bool chooserShows(const SeenScreen& s, const std::string& into) {
    return s.row(1).find(" Tovrendalquishbury") != std::string::npos && s.contains("Into: " + into);
  }

  static int endStatus(const TmuxSession& session) {
    SeenScreen seen;
    EXPECT_TRUE(session.waitForText("E2E-END", &seen)) << seen.text();
    const std::string text = seen.text();
    const std::size_t at = text.find("E2E-END ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 8);
  }

  // The runs' folders that are there now.
  static std::vector<std::string> runFolders(const fs::path& runs) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(runs, ec)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempFolder temp_;
  fs::path prefix_, runtime_, home_, util_, text_;
};

TEST_F(Runs, ChoosersOkInTheSameMomentEachLaunchTheirOwnChoiceOnTheirOwnFile) {
  for (const int count : {2, 4, 8}) {
    for (int round = 0; round < 2; ++round) {
      const std::string what = std::to_string(count) + " runs, round " + std::to_string(round);
      std::vector<std::unique_ptr<TmuxSession>> sessions;
      std::vector<fs::path> records;
      for (int k = 0; k < count; ++k) {
        const std::string file = "file" + std::to_string(k) + ".txt";
        writeFile(text_ / file, "text " + std::to_string(k) + "\n");
        records.push_back(temp_.path() / ("record" + std::to_string(k)));
        fs::remove(records.back());
        sessions.push_back(start(file, environment(runtime_, records.back())));
      }
      // Run k takes entry (k + round) % 3: neighbours choose differently.
      for (int k = 0; k < count; ++k) {
        const int entry = (k + round) % 3;
        const std::string into = "C:\\UTIL\\" + kPrograms[static_cast<std::size_t>(entry)];
        SeenScreen seen;
        ASSERT_TRUE(sessions[static_cast<std::size_t>(k)]->waitFor(
            [](const SeenScreen& s) { return chooserShows(s, "C:\\UTIL\\EDIT"); }, 20s, &seen))
            << what << ", run " << k << ":\n"
            << seen.text();
        for (int down = 0; down < entry; ++down)
          sessions[static_cast<std::size_t>(k)]->keys({"Down"});
        ASSERT_TRUE(sessions[static_cast<std::size_t>(k)]->waitFor(
            [&](const SeenScreen& s) { return chooserShows(s, into); }, 20s, &seen))
            << what << ", run " << k << ":\n"
            << seen.text();
      }
      for (const std::unique_ptr<TmuxSession>& session : sessions) session->keys({"Enter"});
      for (int k = 0; k < count; ++k) {
        const TmuxSession& session = *sessions[static_cast<std::size_t>(k)];
        EXPECT_EQ(endStatus(session), 0) << what << ", run " << k << ":\n"
                                         << session.screen().text();
        const std::string name = kPrograms[static_cast<std::size_t>((k + round) % 3)];
        const std::string file = (text_ / ("file" + std::to_string(k) + ".txt")).string();
        const std::string record = readFile(records[static_cast<std::size_t>(k)]);
        // Exactly one launch, of its own choice, on its own file, with no run-only variable.
        EXPECT_EQ(record.substr(0, record.find("tail=")),
                  "program=" + name + "\ncwd=" + util_.string() + "\narg=" + file + "\n")
            << what << ", run " << k;
        EXPECT_EQ(record.find("program=", 1), std::string::npos) << what << ", run " << k;
        EXPECT_EQ(record.find("batch="), std::string::npos) << what << ", run " << k;
      }
      EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch) << what << ": the prefix's batch";
      EXPECT_EQ(runFolders(runtime_ / "tavelorn"), std::vector<std::string>{})
          << what << ": every run removed its batch";
    }
  }
}

TEST_F(Runs, ASignalToTvEndsItsChooserAndGivesTheTerminalBack) {
  struct Case {
    int signalNumber;
  };
  const fs::path runs = prefix_ / "runs";  // no usable XDG_RUNTIME_DIR here
  for (const Case c : {Case{SIGTERM}, Case{SIGHUP}, Case{SIGINT}, Case{SIGKILL}}) {
    const std::string what = std::string("SIG") + ::sigabbrev_np(c.signalNumber);
    const std::string tag = "." + what;
    std::unique_ptr<TmuxSession> session = start("letter.txt", environment({}), tag);
    SeenScreen seen;
    ASSERT_TRUE(session->waitFor(
        [](const SeenScreen& s) { return chooserShows(s, "C:\\UTIL\\EDIT"); }, 20s, &seen))
        << what << ":\n"
        << seen.text();
    const std::vector<std::string> during = runFolders(runs);
    ASSERT_EQ(during.size(), 1u) << what;
    // The chooser runs inside tv; beside it, the watcher that stands in for it at a death that
    // nothing can catch.
    const int tv = session->descendantNamed("tv");
    const int chooser = tv;
    int watcher = -1;
    ASSERT_TRUE(session->waitFor(
        [&](const SeenScreen&) { return (watcher = session->descendantNamed("tv-watch")) > 0; },
        20s))
        << what << ": no watcher";
    ASSERT_GT(tv, 0) << what;
    ASSERT_EQ(::kill(tv, c.signalNumber), 0) << what;
    if (c.signalNumber == SIGKILL) {
      // tv cannot wait for its chooser here: the shell may note the end while the chooser still
      // shows its picture, which then takes the note away with it. The status file tells.
      const fs::path status = temp_.path() / ("status" + tag);
      ASSERT_TRUE(session->waitFor(
          [&](const SeenScreen&) { return fs::exists(status) && !readFile(status).empty(); }, 20s))
          << what << ": the shell did not see tv end";
      EXPECT_EQ(std::atoi(readFile(status).c_str()), 128 + c.signalNumber) << what;
    } else {
      EXPECT_EQ(endStatus(*session), 128 + c.signalNumber) << what;
    }
    // The chooser ends with its tv, and nobody else reads the keys typed next.
    ASSERT_TRUE(session->waitFor([&](const SeenScreen&) { return processGone(chooser); }, 20s))
        << what << ": the chooser outlived its tv";
    EXPECT_TRUE(processGone(tv)) << what;
    ASSERT_TRUE(session->waitFor([&](const SeenScreen&) { return processGone(watcher); }, 20s))
        << what << ": the watcher outlived its tv";
    session->keys({"Enter"});
    const fs::path after = temp_.path() / ("stty.after" + tag);
    ASSERT_TRUE(session->waitFor(
        [&](const SeenScreen&) { return fs::exists(after) && !readFile(after).empty(); }, 20s,
        &seen))
        << what << ": the shell did not get the line:\n"
        << seen.text();
    EXPECT_EQ(readFile(after), readFile(temp_.path() / ("stty.before" + tag))) << what;
    EXPECT_EQ(session->paneFormat("#{alternate_on}"), "0") << what;
    EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch) << what;
    EXPECT_FALSE(fs::exists(temp_.path() / "record")) << what << ": nothing was launched";
    if (c.signalNumber != SIGKILL) {
      EXPECT_EQ(runFolders(runs), std::vector<std::string>{}) << what << ": tv removed its batch";
    } else {
      // What the killed run left, the next start removes; the live run's folder stays.
      std::unique_ptr<TmuxSession> next = start("letter.txt", environment({}), ".next");
      ASSERT_TRUE(next->waitFor(
          [](const SeenScreen& s) { return chooserShows(s, "C:\\UTIL\\EDIT"); }, 20s, &seen))
          << seen.text();
      const std::vector<std::string> now = runFolders(runs);
      ASSERT_EQ(now.size(), 1u) << what;
      EXPECT_NE(now.front(), during.front()) << what;
      next->keys({"Escape"});
      EXPECT_EQ(endStatus(*next), 0);
      EXPECT_EQ(runFolders(runs), std::vector<std::string>{}) << what;
    }
  }
}

// The run-only variables are tv's messages to its own run: set by hand, or left over from an
// outer run, they steer nothing, and nothing is written or started where they point.
TEST_F(Runs, RunOnlyVariablesFromOutsideAreIgnored) {
  const fs::path decoy = temp_.path() / "decoy";
  const std::string notABatch = "not a batch\n";
  fs::create_directories(decoy / "Tavelorn");
  writeFile(decoy / "TV.Bat", "@ECHO PLANTED-BATCH\r\n");
  writeFile(decoy / "Tavelorn" / "TV.Bat", notABatch);
  writeFile(decoy / "letter.txt", "the decoy's letter\n");
  struct Case {
    const char* name;
    std::string value;
  };
  const Case cases[] = {
      {"TAVELORN_BATCH", (decoy / "TV.Bat").string()},
      {"TAVELORN_RUN_DRIVES", "C=" + decoy.string()},
      {"TAVELORN_START_DIR", decoy.string()},
      {"TAVELORN_HOSTNAMES", "LETTER.TXT=" + (decoy / "letter.txt").string()},
  };
  // A program on Z:, which starts where the user stood.
  const std::string recorder = program("e2e_recorder").string();
  for (const Case& c : cases) {
    const fs::path record = temp_.path() / (std::string("record.") + c.name);
    std::map<std::string, std::string> env = environment(runtime_, record);
    env[c.name] = c.value;
    std::unique_ptr<TmuxSession> session = start("letter.txt", env, c.name, recorder);
    SeenScreen seen;
    ASSERT_TRUE(session->waitFor(
        [](const SeenScreen& s) {
          return s.row(1).find(" Tovrendalquishbury") != std::string::npos &&
                 s.contains("Into: Z:\\");
        },
        20s, &seen))
        << c.name << ":\n"
        << seen.text();
    session->keys({"Enter"});
    EXPECT_EQ(endStatus(*session), 0) << c.name << ":\n" << session->screen().text();
    EXPECT_FALSE(session->screen().contains("PLANTED")) << c.name;
    EXPECT_EQ(readFile(record), "program=e2e_recorder\ncwd=" + text_.string() +
                                    "\narg=" + (text_ / "letter.txt").string() + "\ntail=" +
                                    readFile(record).substr(readFile(record).find("tail=") + 5))
        << c.name;
    EXPECT_EQ(readFile(decoy / "TV.Bat"), "@ECHO PLANTED-BATCH\r\n") << c.name;
    EXPECT_EQ(readFile(decoy / "Tavelorn" / "TV.Bat"), notABatch) << c.name;
    EXPECT_FALSE(fs::exists(decoy / "Tavelorn" / "TXT.DAT")) << c.name;
    EXPECT_EQ(readFile(decoy / "letter.txt"), "the decoy's letter\n") << c.name;
    EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch) << c.name;
  }
}

// As `:!tv other.txt` from inside an editor: the launched program starts tv again, on the same
// terminal, while the outer run waits for it.
TEST_F(Runs, ATvStartedByTheLaunchedProgramIsARunOfItsOwn) {
  const fs::path outer = temp_.path() / "record.outer";
  const fs::path inner = temp_.path() / "record.inner";
  // The script finds its files through the environment, which tv hands on to what it starts.
  writeFile(util_ / "NEST",
            "#!/bin/sh\n"
            "printf 'program=NEST\\narg=%s\\nbatch=%s\\n' \"$1\" "
            "\"${TAVELORN_BATCH+set:$TAVELORN_BATCH}\" > \"$E2E_OUTER\"\n"
            "cd \"$E2E_TEXT\" || exit 9\n"
            "E2E_RECORD=\"$E2E_INNER\" \"$E2E_TV\" other.txt\n"
            "echo \"inner=$?\" >> \"$E2E_OUTER\"\n"
            "exit 7\n");
  fs::permissions(util_ / "NEST", fs::perms::owner_all);
  writeFile(text_ / "notes.txt", "notes\n");
  writeFile(text_ / "other.txt", "other\n");
  writeFile(home_ / "TXT.DAT", quoted({"NEST", "EDIT"}));
  std::map<std::string, std::string> env = environment(runtime_);
  env["E2E_OUTER"] = outer.string();
  env["E2E_INNER"] = inner.string();
  env["E2E_TEXT"] = text_.string();
  env["E2E_TV"] = program("tv").string();
  std::unique_ptr<TmuxSession> session = start("notes.txt", env);
  SeenScreen seen;
  ASSERT_TRUE(session->waitFor(
      [](const SeenScreen& s) {
        return chooserShows(s, "C:\\UTIL\\NEST") &&
               s.row(4).find("Launch: C:\\TEXT\\NOTES.TXT") != std::string::npos;
      },
      20s, &seen))
      << seen.text();
  session->keys({"Enter"});
  ASSERT_TRUE(session->waitFor(
      [](const SeenScreen& s) {
        return chooserShows(s, "C:\\UTIL\\NEST") &&
               s.row(4).find("Launch: C:\\TEXT\\OTHER.TXT") != std::string::npos;
      },
      20s, &seen))
      << "the inner chooser:\n"
      << seen.text();
  // The outer run's folder is still held while the inner run has one of its own.
  EXPECT_EQ(runFolders(runtime_ / "tavelorn").size(), 2u);
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch);
  session->keys({"Down"});
  ASSERT_TRUE(session->waitFor(
      [](const SeenScreen& s) {
        return chooserShows(s, "C:\\UTIL\\EDIT") &&
               s.row(4).find("Launch: C:\\TEXT\\OTHER.TXT") != std::string::npos;
      },
      20s, &seen))
      << seen.text();
  session->keys({"Enter"});
  EXPECT_EQ(endStatus(*session), 7) << session->screen().text();
  // The script on its own file, without the outer run's batch, and the inner tv ended 0 first.
  EXPECT_EQ(readFile(outer),
            "program=NEST\narg=" + (text_ / "notes.txt").string() + "\nbatch=\ninner=0\n");
  const std::string launched = readFile(inner);
  EXPECT_TRUE(launched.starts_with("program=EDIT\n")) << launched;
  EXPECT_NE(launched.find("\narg=" + (text_ / "other.txt").string() + "\ntail="), std::string::npos)
      << launched;
  EXPECT_EQ(launched.find("program=", 1), std::string::npos) << launched;
  EXPECT_EQ(launched.find("batch="), std::string::npos) << launched;
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch);
  EXPECT_EQ(runFolders(runtime_ / "tavelorn"), std::vector<std::string>{});
  session->keys({"Enter"});
  const fs::path after = temp_.path() / "stty.after";
  ASSERT_TRUE(session->waitFor(
      [&](const SeenScreen&) { return fs::exists(after) && !readFile(after).empty(); }, 20s, &seen))
      << seen.text();
  EXPECT_EQ(readFile(after), readFile(temp_.path() / "stty.before"));
  EXPECT_EQ(session->paneFormat("#{alternate_on}"), "0");
}

TEST_F(Runs, AListOrTemplateThatIsNoRegularFileIsRefusedAtOnce) {
  enum class Kind { Fifo, Folder, Device };
  struct Case {
    std::string fifo;  // in C:\Tavelorn
    std::string message;
    Kind kind = Kind::Fifo;
  };
  const Case cases[] = {
      {"TXT.DAT", "Path/File access error in module "},
      // The copy refuses it; the new list is then not there.
      {"TD.DAT", "Path/File access error in module "},
      {"TD.DAT", "Path/File access error in module ", Kind::Folder},
      {"TD.DAT", "Path/File access error in module ", Kind::Device},
  };
  for (const Case& c : cases) {
    fs::remove(home_ / "TXT.DAT");
    fs::remove(home_ / c.fifo);
    switch (c.kind) {
      case Kind::Fifo:
        ASSERT_EQ(::mkfifo((home_ / c.fifo).c_str(), 0644), 0);
        break;
      case Kind::Folder:
        fs::create_directory(home_ / c.fifo);
        break;
      case Kind::Device:
        fs::create_symlink("/dev/null", home_ / c.fifo);
        break;
    }
    std::unique_ptr<TmuxSession> session = start("letter.txt", environment(runtime_));
    SeenScreen seen;
    ASSERT_TRUE(session->waitFor(
        [&](const SeenScreen& s) {
          return s.contains(c.message) && s.contains("Hit any key to return to system");
        },
        20s, &seen))
        << c.fifo << ":\n"
        << seen.text();
    bool ended = false;
    for (int attempt = 0; attempt < 20 && !ended; ++attempt) {
      session->type("Q");
      ended =
          session->waitFor([](const SeenScreen& s) { return s.contains("E2E-END"); }, 1s, &seen);
    }
    ASSERT_TRUE(ended) << c.fifo << ":\n" << seen.text();
    EXPECT_EQ(endStatus(*session), 1) << c.fifo;
    fs::remove(home_ / c.fifo);
    if (c.fifo == "TD.DAT") writeFile(home_ / "TD.DAT", quoted(kPrograms));
  }
}

TEST_F(Runs, ARemovedTemplateIsWrittenAgainAndANewListStartsFromIt) {
  fs::remove(home_ / "TD.DAT");
  std::map<std::string, std::string> env = environment(runtime_);
  env["VISUAL"] = (util_ / "VIEW").string();  // first in the template, wherever this runs
  writeFile(text_ / "notes.xyz", "notes\n");
  std::unique_ptr<TmuxSession> session = start("notes.xyz", env);
  SeenScreen seen;
  ASSERT_TRUE(session->waitFor(
      [](const SeenScreen& s) {
        return s.row(1).find(" Tovrendalquishbury") != std::string::npos &&
               s.row(10).find("C:\\UTIL\\VIEW") != std::string::npos;
      },
      20s, &seen))
      << seen.text();
  const std::string made = readFile(home_ / "TD.DAT");
  EXPECT_TRUE(made.starts_with("\"C:\\UTIL\\VIEW\"\r\n")) << made;
  EXPECT_EQ(readFile(home_ / "XYZ.DAT"), made) << "the new list is the template's copy";
  session->keys({"Escape"});
  EXPECT_EQ(endStatus(*session), 0);
}

}  // namespace
}  // namespace tv::e2e

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tmux_session.h"

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program of that name on PATH, or an empty path.
fs::path onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// nnn set up as README says (tv as NNN_OPENER, -c for an opener that runs in the terminal) opens
// a letter: tv's chooser comes up over nnn with the letter's DOS path, Ok runs the listed
// program on the letter's host path, and nnn's listing comes back.
TEST(FileManager, NnnOpensAFileThroughTvAndTheChosenProgramGetsIt) {
  const fs::path nnn = onPath("nnn");
  if (nnn.empty()) GTEST_SKIP() << "nnn is not installed (tools/install-deps installs it)";

  TempFolder temp;
  const fs::path prefix = temp.path() / "prefix";
  const fs::path record = temp.path() / "record.txt";
  const fs::path docs = temp.path() / "docs";
  const fs::path config = temp.path() / "home" / ".config";
  fs::create_directories(docs);
  fs::create_directories(config);
  writeFile(docs / "letter.txt", "Dear reader\n");
  // nnn keeps its state under the configuration folder: a fresh one, never the user's.
  const std::map<std::string, std::string> environment = {{"TAVELORN_PREFIX", prefix.string()},
                                                          {"E2E_RECORD", record.string()},
                                                          {"HOME", (temp.path() / "home").string()},
                                                          {"XDG_CONFIG_HOME", config.string()},
                                                          {"NNN_OPENER", "tv"},
                                                          {"LANG", "C.UTF-8"},
                                                          {"LC_ALL", "C.UTF-8"}};
  ProcessResult first = runProcess({program("tv").string()}, environment);
  ASSERT_EQ(first.status, 2) << first.output;
  const fs::path util = prefix / "drive_c" / "UTIL";
  fs::create_directories(util);
  fs::create_symlink(program("e2e_recorder"), util / "EDIT");
  writeFile(prefix / "drive_c" / "Tavelorn" / "TXT.DAT", "\"C:\\UTIL\\EDIT\"\r\n");

  // tv as the user has it: by its name, on PATH.
  TmuxSession session("cd '" + docs.string() + "' && PATH='" +
                          program("tv").parent_path().string() + "':\"$PATH\" '" + nnn.string() +
                          "' -c; echo \"E2E-END $?\"; exec sleep 600",
                      environment);
  SeenScreen seen;
  ASSERT_TRUE(session.waitFor(
      [&](const SeenScreen& s) { return s.contains(docs.string()) && s.contains(" letter.txt"); },
      20s, &seen))
      << "nnn did not show the folder; the screen shows:\n"
      << seen.text();

  session.keys({"Enter"});
  std::string dosLetter = "Z:" + (docs / "letter.txt").string();
  for (char& c : dosLetter) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
  ASSERT_TRUE(session.waitFor(
      [&](const SeenScreen& s) {
        return s.row(4).find("Launch: " + dosLetter) != std::string::npos &&
               s.row(6).find("Into: C:\\UTIL\\EDIT") != std::string::npos;
      },
      20s, &seen))
      << "tv's chooser did not come up on the letter; the screen shows:\n"
      << seen.text();

  session.keys({"Enter"});
  ASSERT_TRUE(session.waitFor(
      [&](const SeenScreen& s) {
        return !s.contains("Into:") && s.contains(docs.string()) && s.contains(" letter.txt");
      },
      20s, &seen))
      << "nnn's listing did not come back; the screen shows:\n"
      << seen.text();
  const std::string recorded = readFile(record);
  EXPECT_NE(recorded.find("program=EDIT\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("\narg=" + (docs / "letter.txt").string() + "\ntail="), std::string::npos)
      << recorded;

  session.type("q");
  ASSERT_TRUE(session.waitForText("E2E-END", &seen)) << "nnn did not end; the screen shows:\n"
                                                     << seen.text();
  EXPECT_TRUE(seen.contains("E2E-END 0")) << seen.text();
}

}  // namespace
}  // namespace tv::e2e

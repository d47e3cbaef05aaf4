#include "words/words.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_names.h"
#include "host/drives.h"
#include "host/home.h"
#include "host/text.h"
#include "launch/launch_lines.h"
#include "support/host_files.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

// The names come from a list read a block at a time: one cut by the end of a block is whole,
// quotes and folders are left off, only the entries the chooser loads (the first 99) count, and
// a missing list falls back to the template.
TEST(ListedProgramNames, EveryEntryGivesItsFileNameWhateverTheBlocks) {
  const testing::TempFolder folder("tv-words");
  testing::makePrefix(folder.path());
  const fs::path home = folder.path() / "drive_c" / "Tavelorn";
  fs::create_directories(home);
  std::string list;
  std::vector<std::string> expected;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "PROGRAM" + std::to_string(i) + ".EXE";
    // Long folders, so that the entries the chooser loads span several blocks.
    const std::string folderName(2000 + static_cast<std::size_t>(i), 'F');
    list += (i % 2 == 0 ? "\"C:\\" + folderName + "\\" + name + "\"" : "  C:\\" + name) +
            (i % 3 == 0 ? "\n" : "\r\n");
    if (i < 99) expected.push_back(name);
  }
  std::ofstream(home / "TXT.DAT", std::ios::binary) << list;
  std::ofstream(home / "TD.DAT", std::ios::binary) << "\"C:\\UTIL\\EDIT\"\r\n";
  const host::Drives drives(folder.path());

  std::vector<std::string> seen;
  visitListedProgramNames(drives, "TXT", [&](std::string_view name) { seen.emplace_back(name); });
  EXPECT_TRUE(seen == expected) << seen.size() << " names, " << expected.size() << " expected";

  seen.clear();
  visitListedProgramNames(drives, "DOC", [&](std::string_view name) { seen.emplace_back(name); });
  EXPECT_EQ(seen, std::vector<std::string>{"EDIT"});
}

// A prefix with C: and Z: (the host's root), the lists of each case, and folders to open from.
class Sizing : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(std::string(host::kRunDrivesVariable).c_str());
    testing::makePrefix(prefix_);
    fs::create_directory_symlink("/", prefix_ / "dosdevices" / "z:");
    fs::create_directories(home_);
    fs::create_directories(docs_);
    write(home_ / "TD.DAT", "\"C:\\UTIL\\EDIT\"\r\n");
  }
  static void write(const fs::path& path, const std::string& bytes) {
    testing::writeText(path, bytes);
  }
  // A folder below docs_ whose path passes `length` characters, of folders named "a": no alias
  // is shorter than the name, so only a drive of its own shortens it.
  fs::path deepFolder(std::size_t length) const {
    fs::path folder = docs_;
    while (folder.string().size() < length) folder /= "a";
    fs::create_directories(folder);
    return folder;
  }
  static void executable(const fs::path& path) {
    write(path, "#!/bin/sh\n");
    fs::permissions(path, fs::perms::owner_all);
  }

  testing::TempFolder temp_{"tv-sizing"};
  fs::path prefix_ = temp_.path() / "prefix";
  fs::path home_ = prefix_ / "drive_c" / "Tavelorn";
  fs::path docs_ = temp_.path() / "docs";
};

// Each launch line the chooser would write for `entry` on the target tv made.
bool launches(const std::string& entry, const std::string& target) {
  const launch::ProgramParts parts = launch::splitProgramPath(entry);
  return launch::fits(
      launch::launchLines({parts.driveSpec, parts.dirPath, entry, parts.programFile, target}));
}

// Where tv puts FILE and PROGRAM: their own drives only for folders too deep for aliases (a free
// letter from Y: down, one for a folder both share), an entry no target could launch left out of
// the sizing, and every entry that can launch launching on the target made.
TEST_F(Sizing, TheTargetFitsEveryEntryThatCanLaunchAndDeepFoldersGetDrivesOfTheirOwn) {
  const fs::path deep = deepFolder(300);
  const fs::path otherDeep = deepFolder(200) / "b";
  for (const fs::path& folder : {deep, otherDeep}) fs::create_directories(folder);
  for (const fs::path& program : {deep / "prog", otherDeep / "tool", docs_ / "run"}) {
    executable(program);
  }
  // Folders a DOS word carries, each of 40 characters, whose aliases are shorter.
  const fs::path wide = docs_ / std::string(40, 'w') / std::string(40, 'v');
  fs::create_directories(wide);
  const std::string hugeEntry = "C:\\UTIL\\" + std::string(1 << 20, 'H');
  // Its plain line holds a target of 72 characters.
  const std::string longProgram = "C:\\UTIL\\" + std::string(50, 'L');
  const std::string sixtyDos = "C:\\" + std::string(53, 'T') + ".TXT";
  ASSERT_EQ(sixtyDos.size(), 60u);

  struct Case {
    std::string why;
    std::string list;                     // TXT.DAT
    std::vector<std::string> dosdevices;  // extra drive links, to no folder
    std::optional<std::string> program;
    std::string file;
    std::string wantFile;
    std::optional<std::string> wantProgram;
    std::vector<host::RunDrive> wantDrives;
    std::vector<std::string> mustLaunch;  // entries that must launch on the target made
  };
  auto dos = [](const fs::path& path) {
    std::string text = "Z:" + path.string();
    for (char& c : text) c = c == '/' ? '\\' : c;
    return text;
  };
  const Case cases[] = {
      {"a short path stays as it is",
       "\"C:\\UTIL\\EDIT\"\r\n",
       {},
       std::nullopt,
       (docs_ / "notes.txt").string(),
       dos(docs_ / "notes.txt"),
       std::nullopt,
       {},
       {"C:\\UTIL\\EDIT"}},
      {"a 1 MiB entry is left out of the sizing",
       "\"" + hugeEntry + "\"\r\n\"C:\\UTIL\\EDIT\"\r\n",
       {},
       std::nullopt,
       (docs_ / "notes.txt").string(),
       dos(docs_ / "notes.txt"),
       std::nullopt,
       {},
       {"C:\\UTIL\\EDIT"}},
      {"a batch entry too long for a 60-character DOS target is left out",
       "\"C:\\UTIL\\RUN.BAT\"\r\n\"C:\\UTIL\\EDIT\"\r\n",
       {},
       std::nullopt,
       sixtyDos,
       sixtyDos,
       std::nullopt,
       {},
       {"C:\\UTIL\\EDIT"}},
      {"folders whose aliases are shorter take them before any drive",
       "\"" + longProgram + "\"\r\n",
       {},
       std::nullopt,
       (wide / "notes.txt").string(),
       dos(docs_) + "\\" + host::dosAlias(std::string(40, 'w')) + "\\" +
           host::dosAlias(std::string(40, 'v')) + "\\notes.txt",
       std::nullopt,
       {},
       {longProgram}},
      {"a 300-character path opens on Y:",
       "\"C:\\UTIL\\EDIT\"\r\n",
       {},
       std::nullopt,
       (deep / "notes.txt").string(),
       "Y:\\notes.txt",
       std::nullopt,
       {{'Y', deep}},
       {"C:\\UTIL\\EDIT"}},
      {"a letter taken by a link is passed over",
       "\"C:\\UTIL\\EDIT\"\r\n",
       {"y:", "X:"},
       std::nullopt,
       (deep / "notes.txt").string(),
       "W:\\notes.txt",
       std::nullopt,
       {{'W', deep}},
       {"C:\\UTIL\\EDIT"}},
      {"PROGRAM in FILE's deep folder shares its drive",
       "",
       {},
       (deep / "prog").string(),
       (deep / "notes.txt").string(),
       "Y:\\notes.txt",
       "Y:\\prog",
       {{'Y', deep}},
       {"Y:\\prog"}},
      {"PROGRAM in another deep folder gets the next letter",
       "",
       {},
       (otherDeep / "tool").string(),
       (deep / "notes.txt").string(),
       "Y:\\notes.txt",
       "X:\\tool",
       {{'Y', deep}, {'X', otherDeep}},
       {"X:\\tool"}},
      {"PROGRAM too deep beside a short FILE gets a drive alone",
       "",
       {},
       (otherDeep / "tool").string(),
       (docs_ / "notes.txt").string(),
       dos(docs_ / "notes.txt"),
       "Y:\\tool",
       {{'Y', otherDeep}},
       {"Y:\\tool"}},
  };
  for (const Case& c : cases) {
    write(home_ / "TXT.DAT", c.list);
    for (const std::string& link : c.dosdevices) {
      fs::create_symlink("/no/such/folder", prefix_ / "dosdevices" / link);
    }
    const host::Drives drives(prefix_);
    const host::Result<LaunchWords> outcome =
        launchWords(drives, c.program, c.file, "/usr/bin:/bin");
    for (const std::string& link : c.dosdevices) fs::remove(prefix_ / "dosdevices" / link);
    ASSERT_TRUE(outcome) << c.why << ": " << outcome.failure().message;
    const LaunchWords& words = *outcome;
    EXPECT_EQ(words.file, c.wantFile) << c.why;
    EXPECT_EQ(words.program, c.wantProgram) << c.why;
    ASSERT_EQ(words.runDrives.size(), c.wantDrives.size()) << c.why << ": " << words.file;
    for (std::size_t i = 0; i < c.wantDrives.size(); ++i) {
      EXPECT_EQ(words.runDrives[i].letter, c.wantDrives[i].letter) << c.why;
      EXPECT_EQ(words.runDrives[i].folder, c.wantDrives[i].folder) << c.why;
    }
    for (const std::string& entry : c.mustLaunch) {
      EXPECT_TRUE(launches(entry, host::upperCased(words.file)))
          << c.why << ": " << entry << " on " << words.file;
    }
    std::string line(host::kLaunchBatchPath);
    if (words.program) line += " " + *words.program;
    line += " " + words.file;
    EXPECT_LE(line.size(), host::kMaxCommandLine) << c.why;
    // The map carries every word tv made on a drive of its own to the exact host path.
    if (!c.file.empty() && c.file.front() == '/') {
      ASSERT_FALSE(words.hostNames.empty()) << c.why;
      EXPECT_EQ(words.hostNames.back().dosWord, words.file) << c.why;
      EXPECT_EQ(words.hostNames.back().hostPath, c.file) << c.why;
    }
  }
}

// tv refuses up front only what could never launch, and says what is too long; a file given
// where PROGRAM goes is a usage error, named, before anything is looked at.
TEST_F(Sizing, RefusalsNameWhatIsTooLongAndWhatIsNoProgram) {
  const fs::path deep = deepFolder(300);
  write(docs_ / "notes.txt", "x");
  write(docs_ / "dup.txt", "x");
  fs::create_directories(docs_ / "folder");
  struct Case {
    std::string why;
    bool allLettersTaken;
    std::optional<std::string> program;
    std::string file;
    int status;
    std::string message;
  };
  const std::string longName = "x." + std::string(125, 'e');
  const Case cases[] = {
      {"no letter is free for a path too deep", true, std::nullopt, (deep / "notes.txt").string(),
       1, "no drive letter is free"},
      {"a name no launch line can hold", false, std::nullopt, (docs_ / longName).string(), 1,
       "the file name \"" + longName + "\" is too long for a launch line"},
      {"a DOS path no launch line can hold", false, std::nullopt,
       "C:\\" + std::string(125, 'D') + ".TXT", 1, "is too long for a launch line"},
      {"a document where PROGRAM goes", false, (docs_ / "notes.txt").string(),
       (docs_ / "dup.txt").string(), 2, "notes.txt: not a program"},
      {"a folder where PROGRAM goes", false, (docs_ / "folder").string(),
       (docs_ / "dup.txt").string(), 1, "folder: no such program"},
      {"a batch PROGRAM whose Call line cannot hold the target", false,
       std::string("C:\\UTIL\\RUN.BAT"), "C:\\" + std::string(53, 'T') + ".TXT", 1,
       "the program C:\\UTIL\\RUN.BAT cannot be launched"},
  };
  for (const Case& c : cases) {
    std::vector<fs::path> links;
    for (char letter = 'a'; c.allLettersTaken && letter <= 'y'; ++letter) {
      const fs::path link = prefix_ / "dosdevices" / (std::string(1, letter) + ":");
      if (fs::is_symlink(link)) continue;
      fs::create_symlink("/no/such/folder", link);
      links.push_back(link);
    }
    const host::Drives drives(prefix_);
    const host::Result<LaunchWords> outcome =
        launchWords(drives, c.program, c.file, "/usr/bin:/bin");
    for (const fs::path& link : links) fs::remove(link);
    ASSERT_FALSE(outcome) << c.why;
    const host::Failure& failure = outcome.failure();
    EXPECT_EQ(failure.err == kNotAProgram ? 2 : 1, c.status) << c.why << ": " << failure.message;
    EXPECT_NE(failure.message.find(c.message), std::string::npos)
        << c.why << ": " << failure.message;
  }
}

}  // namespace
}  // namespace tv::app

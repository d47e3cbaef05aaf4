#include "control/list_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "control/run_support.h"
#include "host/drives.h"
#include "host/keys.h"
#include "lists/assoc_list.h"
#include "screen/buttons.h"
#include "screen/frame.h"
#include "screen/list_view.h"
#include "state/run_state.h"
#include "support/headless_device.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using testing::homeFile;
using testing::listFile;

std::vector<std::string> numbered(int count) {
  std::vector<std::string> entries;
  for (int i = 1; i <= count; ++i) {
    entries.push_back("C:\\E\\E" + std::to_string(i) + ".EXE");
  }
  return entries;
}

class ListCommands : public ::testing::Test {
 protected:
  // The screen and state as the main loop has them: list drawn with this highlight.
  void startWith(const std::vector<std::string>& entries, int selRow, int topRow,
                 const std::string& programPath = "C:\\CMD\\LINE.EXE") {
    device_ = std::make_unique<host::HeadlessDevice>();
    testing::startHeadless(*device_);
    testing::freshHome("");
    state.targetFile = "LETTER.TXT";
    state.listName = "TXT";
    state.programPath = programPath;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      state.entries[i + 1] = entries[i];
    }
    state.nextFree = static_cast<std::int16_t>(entries.size() + 1);
    state.selRow = static_cast<std::int16_t>(selRow);
    state.topRow = static_cast<std::int16_t>(topRow);
    drawStartScreen();
    drawList();
  }

  void typeNew(const std::string& text) {
    device_->pushText(text);
    device_->pushKey(keys::kEnter);
    state.key = "N";
    addEntry();
  }

  static std::string saved() {
    saveList();
    // No list file existed, so it keeps the spelling of the save: c:\Tavelorn\TXT.dat.
    return homeFile("TXT.dat");
  }

  std::unique_ptr<host::HeadlessDevice> device_;
};

TEST_F(ListCommands, NewAddsHighlightsAndEndsAsOk) {
  struct Case {
    int entries;
    int selRow;
    int topRow;
    std::string typed;
    int wantNextFree;
    int wantSelRow;
    int wantTopRow;
    std::string wantProgram;
    std::vector<std::string> wantSaved;
  };
  std::vector<std::string> threePlusEdit = numbered(3);
  threePlusEdit.push_back("C:\\UTIL\\EDIT.EXE");
  std::vector<std::string> tenPlusNew = numbered(10);
  tenPlusNew.push_back("C:\\NEW\\N.EXE");
  std::vector<std::string> hundredPlusNew = numbered(100);
  hundredPlusNew.push_back("C:\\NEW\\N.EXE");
  std::vector<std::string> sixPlusNew = numbered(6);
  sixPlusNew.push_back("C:\\NEW\\N.EXE");
  std::vector<std::string> threePlusRoot = numbered(3);
  threePlusRoot.push_back("C:\\");
  const Case cases[] = {
      // Stored after the list, which the run then saves; the count is not raised.
      {3, 1, 0, "C:\\UTIL\\EDIT.EXE", 4, 4, 0, "C:\\UTIL\\EDIT.EXE", threePlusEdit},
      {10, 1, 0, "C:\\NEW\\N.EXE", 11, 7, 4, "C:\\NEW\\N.EXE", tenPlusNew},
      {6, 2, 3, "C:\\NEW\\N.EXE", 7, 7, 0, "C:\\NEW\\N.EXE", sixPlusNew},
      {100, 1, 0, "C:\\NEW\\N.EXE", 101, 7, 94, "C:\\NEW\\N.EXE", hundredPlusNew},
      {3, 1, 0, "C:\\", 4, 4, 0, "C:\\", threePlusRoot},
      // Already listed, in any case of a to z: found where it is, as it is stored.
      {5, 1, 0, "c:\\e\\e2.exe", 2, 2, 0, "C:\\E\\E2.EXE", numbered(5)},
      {12, 1, 0, "C:\\E\\E10.EXE", 10, 7, 3, "C:\\E\\E10.EXE", numbered(12)},
  };
  for (const Case& c : cases) {
    startWith(numbered(c.entries), c.selRow, c.topRow);
    typeNew(c.typed);
    const std::string what = std::to_string(c.entries) + " entries, typed " + c.typed;
    EXPECT_EQ(state.key, "O") << what;
    EXPECT_EQ(state.nextFree, c.wantNextFree) << what;
    EXPECT_EQ(state.selRow, c.wantSelRow) << what;
    EXPECT_EQ(state.topRow, c.wantTopRow) << what;
    EXPECT_EQ(state.programPath, c.wantProgram) << what;
    EXPECT_EQ(saved(), listFile(c.wantSaved)) << what;
  }
}

// Not a path, too short, or holding a double quote: a beep, and then as after an empty line.
TEST_F(ListCommands, NewRefusesWhatItCannotLaunchAndGoesOn) {
  struct Case {
    int entries;
    int selRow;
    int topRow;
    std::string typed;
  };
  const Case cases[] = {
      {3, 2, 0, "EDIT.EXE"},
      {3, 2, 0, "C\\"},
      {3, 2, 0, "AB"},
      {3, 2, 0, "C:\\A\"B\\X.EXE"},
      {3, 2, 0, "\"C:\\X\\Y.EXE\""},
      {10, 0, 0, "NOPATH"},
      {10, 3, 4, "C:\\E\\E10.EXE\""},
      // A host path must name a file that exists and lies on a drive.
      {3, 1, 0, "/no/such/file"},
      {3, 1, 0, "/"},
  };
  for (const Case& c : cases) {
    startWith(numbered(c.entries), c.selRow, c.topRow);
    const host::CellBuffer before = screenBuffer();
    const std::string chosen = state.programPath;
    typeNew(c.typed);
    const std::string what = std::to_string(c.entries) + " entries, typed " + c.typed;
    EXPECT_EQ(state.key, "N") << what;
    EXPECT_EQ(state.nextFree, c.entries + 1) << what;
    EXPECT_EQ(state.selRow, c.selRow) << what;
    EXPECT_EQ(state.topRow, c.topRow) << what;
    EXPECT_EQ(state.programPath, chosen) << what;
    EXPECT_EQ(device_->beeps().size(), 1u) << what;
    // The box is gone and the list is drawn as it was.
    EXPECT_TRUE(screenBuffer() == before) << what << "\n" << testing::screenRows(9, 21);
    EXPECT_EQ(saved(), listFile(numbered(c.entries))) << what;
  }
}

// A text that begins with "/" is a host path: it is taken as the DOS path of that file.
TEST_F(ListCommands, NewTakesAHostPathAsItsDosPath) {
  const fs::path tools = testing::testPrefix().driveC / "Tools";
  fs::create_directories(tools);
  testing::writeHostFile(tools / "Ed.exe", "");
  // A name in code page 437 as the line editor gives it: \x82 is "é".
  testing::writeHostFile(tools / "caf\xC3\xA9", "");
  struct Case {
    std::string typed;
    std::string stored;
  };
  const Case cases[] = {
      {"/Tools/Ed.exe", "C:\\Tools\\Ed.exe"},
      {"/Tools/../Tools/./Ed.exe", "C:\\Tools\\Ed.exe"},
      // A name a DOS word cannot carry is listed by its alias.
      {"/Tools/caf\x82", "C:\\Tools\\" + host::dosAlias("caf\xC3\xA9")},
  };
  for (const Case& c : cases) {
    startWith(numbered(3), 2, 0);
    typeNew(testing::testPrefix().driveC.string() + c.typed);
    EXPECT_EQ(state.key, "O") << c.typed;
    EXPECT_EQ(state.selRow, 4) << c.typed;
    EXPECT_EQ(state.programPath, c.stored) << c.typed;
    std::vector<std::string> expected = numbered(3);
    expected.push_back(c.stored);
    EXPECT_EQ(saved(), listFile(expected)) << c.typed;
  }
  // An entry already listed is found as it is stored.
  std::vector<std::string> listed = numbered(3);
  listed.push_back("C:\\TOOLS\\ED.EXE");
  startWith(listed, 1, 0);
  typeNew(testing::testPrefix().driveC.string() + "/Tools/Ed.exe");
  EXPECT_EQ(state.selRow, 4);
  EXPECT_EQ(state.programPath, "C:\\TOOLS\\ED.EXE");
  EXPECT_EQ(saved(), listFile(listed));
}

// A bare name is the program PATH finds for it, as a shell finds it; the list stores its DOS
// path. Anything else PATH holds by that name is not a program, and is refused.
TEST_F(ListCommands, NewTakesABareNameAsTheProgramOnPath) {
  const fs::path first = testing::testPrefix().driveC / "First";
  const fs::path second = testing::testPrefix().driveC / "Second";
  fs::create_directories(first / "folder");
  fs::create_directories(second);
  const auto program = [](const fs::path& path) {
    testing::writeHostFile(path, "#!/bin/sh\n");
    fs::permissions(path, fs::perms::owner_all);
  };
  program(first / "tool");
  testing::writeHostFile(first / "shadow", "");  // not executable: the search goes on
  program(second / "shadow");
  testing::writeHostFile(first / "plain", "");
  program(second / "caf\xC3\xA9");
  program(second / "NOTEPAD");
  const char* const savedPath = std::getenv("PATH");
  const std::string keptPath = savedPath != nullptr ? savedPath : "";
  // A relative folder would be searched from C:\, where the chooser stands: it is left out.
  ::setenv("PATH", ("Relative:" + first.string() + ":" + second.string()).c_str(), 1);
  fs::create_directories(testing::testPrefix().driveC / "Relative");
  program(testing::testPrefix().driveC / "Relative" / "near");
  const fs::path keptFolder = fs::current_path();
  fs::current_path(testing::testPrefix().driveC);

  std::vector<std::string> listedBare = numbered(3);
  listedBare.push_back("NOTEPAD");
  std::vector<std::string> listedDos = numbered(3);
  listedDos.push_back("C:\\FIRST\\TOOL");
  struct Case {
    std::vector<std::string> entries;
    std::string typed;
    std::string stored;  // empty: refused
    int wantSelRow;
  };
  const Case cases[] = {
      {numbered(3), "tool", "C:\\First\\tool", 4},
      {numbered(3), "shadow", "C:\\Second\\shadow", 4},
      // A name a DOS word cannot carry is listed by its alias.
      {numbered(3), "caf\x82", "C:\\Second\\" + host::dosAlias("caf\xC3\xA9"), 4},
      // Listed as it stands, it is found where it is, as any listed text.
      {listedBare, "notepad", "NOTEPAD", 4},
      // Its DOS path already listed: that entry, not a second one.
      {listedDos, "tool", "C:\\FIRST\\TOOL", 4},
      {numbered(3), "plain", "", 2},
      {numbered(3), "folder", "", 2},
      {numbered(3), "missing", "", 2},
      {numbered(3), "near", "", 2},
      {numbered(3), "Tool", "", 2},  // PATH is searched as the host spells names
  };
  for (const Case& c : cases) {
    startWith(c.entries, 2, 0);
    const std::string chosen = state.programPath;
    typeNew(c.typed);
    const std::string what = "typed " + c.typed;
    std::vector<std::string> expected = c.entries;
    if (c.stored.empty()) {
      EXPECT_EQ(state.key, "N") << what;
      EXPECT_EQ(state.programPath, chosen) << what;
      EXPECT_EQ(device_->beeps().size(), 1u) << what;
    } else {
      EXPECT_EQ(state.key, "O") << what;
      EXPECT_EQ(state.programPath, c.stored) << what;
      EXPECT_TRUE(device_->beeps().empty()) << what;
      if (std::find(expected.begin(), expected.end(), c.stored) == expected.end()) {
        expected.push_back(c.stored);
      }
    }
    EXPECT_EQ(state.selRow, c.wantSelRow) << what;
    EXPECT_EQ(saved(), listFile(expected)) << what;
  }
  ::setenv("PATH", keptPath.c_str(), 1);
  fs::current_path(keptFolder);
}

// A program followed by words: the program part is found as a program alone is, and the words
// are kept as typed when the interpreter hands each on as it stands; else the text is refused.
TEST_F(ListCommands, NewTakesAProgramWithWords) {
  const fs::path tools = testing::testPrefix().driveC / "Tools";
  fs::create_directories(tools);
  testing::writeHostFile(tools / "pager", "#!/bin/sh\n");
  fs::permissions(tools / "pager", fs::perms::owner_all);
  const char* const savedPath = std::getenv("PATH");
  const std::string keptPath = savedPath != nullptr ? savedPath : "";
  ::setenv("PATH", tools.c_str(), 1);
  const std::string host = testing::testPrefix().driveC.string() + "/Tools/pager";
  struct Case {
    std::string typed;
    std::string stored;  // empty: refused
  };
  const Case cases[] = {
      {"pager -N", "C:\\Tools\\pager -N"},
      {"pager -N  -S  ", "C:\\Tools\\pager -N  -S"},
      {host + " -N", "C:\\Tools\\pager -N"},
      {"C:\\UTIL\\LESS.EXE -N", "C:\\UTIL\\LESS.EXE -N"},
      {"C:\\UTIL\\LESS.EXE --mode=text/plain", "C:\\UTIL\\LESS.EXE --mode=text/plain"},
      // Already listed with these words: that entry.
      {"c:\\e\\e2.exe -n", "C:\\E\\E2.EXE -N"},
      {"pager a\\b", ""},
      {"pager 100%", ""},
      {"pager a>b", ""},
      {"pager a|b", ""},
      {"pager 'x'", ""},
      {"C:\\UTIL\\LESS.EXE C:\\X", ""},
      {"missing -N", ""},
      {host + "-gone -N", ""},
      {host + " a<b", ""},
  };
  std::vector<std::string> listed = numbered(3);
  listed[1] = "C:\\E\\E2.EXE -N";
  for (const Case& c : cases) {
    startWith(listed, 1, 0);
    const std::string chosen = state.programPath;
    typeNew(c.typed);
    std::vector<std::string> expected = listed;
    if (c.stored.empty()) {
      EXPECT_EQ(state.key, "N") << c.typed;
      EXPECT_EQ(state.programPath, chosen) << c.typed;
      EXPECT_EQ(device_->beeps().size(), 1u) << c.typed;
    } else {
      EXPECT_EQ(state.key, "O") << c.typed;
      EXPECT_EQ(state.programPath, c.stored) << c.typed;
      if (std::find(expected.begin(), expected.end(), c.stored) == expected.end()) {
        expected.push_back(c.stored);
      }
    }
    EXPECT_EQ(saved(), listFile(expected)) << c.typed;
  }
  ::setenv("PATH", keptPath.c_str(), 1);
}

TEST_F(ListCommands, NewBoxStandsOverTheButtonStrip) {
  startWith(numbered(3), 1, 0);
  typeNew("C:\\UTIL\\EDIT.EXE");
  EXPECT_EQ(testing::screenRows(18, 20),
            "            │  ┌─ New Program and Path: ────────────────────────┐  │ █          \n"
            "            │  │ C:\\UTIL\\EDIT.EXE                               │  │ █          \n"
            "            │  └────────────────────────────────────────────────┘  │ █          ");
  const host::CellBuffer& screen = screenBuffer();
  for (const int column : {16, 20, 41, 65}) {
    EXPECT_EQ(screen.at(18, column).attr, host::attribute(15, 7)) << "row 18 column " << column;
    EXPECT_EQ(screen.at(20, column).attr, host::attribute(15, 7)) << "row 20 column " << column;
  }
  EXPECT_EQ(screen.at(19, 16).attr, host::attribute(15, 7));
  EXPECT_EQ(screen.at(19, 65).attr, host::attribute(15, 7));
  EXPECT_EQ(screen.at(19, 18).attr, host::attribute(0, 7));  // the typed text
  EXPECT_EQ(screen.at(19, 33).attr, host::attribute(0, 7));
  EXPECT_EQ(screen.at(19, 17).attr, host::attribute(15, 7));
  EXPECT_EQ(screen.at(19, 50).attr, host::attribute(15, 7));
}

TEST_F(ListCommands, NewWithAnEmptyLinePutsTheButtonsBack) {
  startWith(numbered(3), 2, 0);
  const host::CellBuffer before = screenBuffer();
  typeNew("");
  EXPECT_EQ(state.key, "N");
  EXPECT_EQ(state.nextFree, 4);
  EXPECT_EQ(state.selRow, 2);
  EXPECT_EQ(state.newEntryText, "");
  EXPECT_TRUE(screenBuffer() == before) << testing::screenRows(17, 21);
  EXPECT_EQ(saved(), listFile(numbered(3)));
}

TEST_F(ListCommands, DeleteClosesTheGap) {
  struct Case {
    std::vector<std::string> entries;
    int selRow;
    int topRow;
    std::vector<std::string> wantEntries;
    int wantSelRow;
    int wantNextFree;
  };
  const std::vector<std::string> five = numbered(5);
  const std::vector<std::string> ten = numbered(10);
  std::vector<std::string> tenWithoutTwo = ten;
  tenWithoutTwo.erase(tenWithoutTwo.begin() + 1);
  const Case cases[] = {
      {five, 3, 0, {five[0], five[1], five[3], five[4]}, 2, 5},
      {{"C:\\A.EXE", "C:\\B.EXE", "C:\\A.EXE"}, 3, 0, {"C:\\A.EXE", "C:\\B.EXE"}, 2, 3},
      {{"C:\\A.EXE", "C:\\B.EXE", "C:\\A.EXE"}, 1, 0, {"C:\\B.EXE", "C:\\A.EXE"}, 0, 3},
      {{"C:\\ONLY.EXE"}, 1, 0, {}, 0, 1},
      {{}, 1, 0, {}, 0, 1},
      {five, 0, 0, five, 0, 6},
      // No highlight on a scrolled list: the entry just above the window goes.
      {ten, 0, 2, tenWithoutTwo, 0, 11},
      // The highlight on an empty slot below the list removes nothing, so the count stays.
      {five, 7, 0, five, 6, 6},
      {ten, 7, 4, ten, 6, 11},
  };
  for (const Case& c : cases) {
    startWith(c.entries, c.selRow, c.topRow);
    deleteEntry();
    const std::string what = std::to_string(c.entries.size()) + " entries, row " +
                             std::to_string(c.selRow) + ", top " + std::to_string(c.topRow);
    EXPECT_EQ(std::vector<std::string>(
                  state.entries.begin() + 1,
                  state.entries.begin() + 1 + static_cast<std::ptrdiff_t>(c.wantEntries.size())),
              c.wantEntries)
        << what;
    EXPECT_EQ(state.entries[c.wantEntries.size() + 1], "") << what;
    EXPECT_EQ(state.selRow, c.wantSelRow) << what;
    EXPECT_EQ(state.nextFree, c.wantNextFree) << what;
    EXPECT_EQ(saved(),
              listFile(c.wantEntries.empty() ? std::vector<std::string>{""} : c.wantEntries))
        << what;
  }
}

TEST_F(ListCommands, DeletingTheOnlyEntryKeepsItAsTheProgram) {
  startWith({"C:\\ONLY\\ONE.EXE"}, 1, 0);
  ASSERT_EQ(state.programPath, "C:\\ONLY\\ONE.EXE");
  deleteEntry();
  EXPECT_EQ(state.programPath, "C:\\ONLY\\ONE.EXE");
}

TEST_F(ListCommands, NewAfterDeletingAnEmptySlotKeepsTheLastEntry) {
  startWith(numbered(5), 7, 0);
  deleteEntry();
  typeNew("C:\\NEW\\N.EXE");
  std::vector<std::string> want = numbered(5);
  want.push_back("C:\\NEW\\N.EXE");
  EXPECT_EQ(saved(), listFile(want));
  EXPECT_EQ(state.programPath, "C:\\NEW\\N.EXE");
}

}  // namespace
}  // namespace tv

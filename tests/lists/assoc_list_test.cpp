#include "lists/assoc_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "control/run_support.h"
#include "state/run_state.h"
#include "support/headless_device.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using testing::crlfLines;
using testing::homeFile;
using testing::listFile;

const std::string kTemplate = listFile({"C:\\DOS\\EDIT.COM", "C:\\DOS\\MORE.COM"});

class AssocList : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::startHeadless(device_);
    testing::freshHome(kTemplate);
  }

  void writeList(const std::string& name, const std::string& bytes) {
    testing::writeHostFile(testing::testPrefix().home / name, bytes);
  }

  void load(const std::string& extension, const std::string& programPath) {
    state.listName = extension;
    state.programPath = programPath;
    loadList();
  }

  std::vector<std::string> listed() const {
    return std::vector<std::string>(state.entries.begin() + 1,
                                    state.entries.begin() + state.nextFree);
  }

  host::HeadlessDevice device_;
};

TEST_F(AssocList, MissingListIsCopiedFromTheTemplate) {
  load("TXT", "");
  EXPECT_EQ(listed(), (std::vector<std::string>{"C:\\DOS\\EDIT.COM", "C:\\DOS\\MORE.COM"}));
  EXPECT_EQ(homeFile("TXT.DAT"), kTemplate);
  EXPECT_EQ(homeFile("TD.DAT"), kTemplate);
}

TEST_F(AssocList, ExistingListIsNotTouchedByTheCopy) {
  writeList("TXT.DAT", "C:\\WP\\WP.EXE\r\n");
  load("TXT", "");
  EXPECT_EQ(listed(), (std::vector<std::string>{"C:\\WP\\WP.EXE"}));
  EXPECT_EQ(homeFile("TXT.DAT"), "C:\\WP\\WP.EXE\r\n");
}

TEST_F(AssocList, FieldsBecomeEntries) {
  struct Case {
    std::string bytes;
    std::string programPath;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"", "", {}},
      {"", "C:\\UTIL\\X.EXE", {"C:\\UTIL\\X.EXE"}},
      // A quoted field with a leading blank is skipped; unquoted, the blanks are dropped.
      {"\"C:\\A.EXE\"\r\n\"  C:\\UTIL\\X.EXE\"\r\n\"C:\\B.EXE\"\r\n",
       "",
       {"C:\\A.EXE", "C:\\B.EXE"}},
      {"  C:\\UTIL\\X.EXE\r\n", "", {"C:\\UTIL\\X.EXE"}},
      {"C:\\A.EXE,C:\\B.EXE\r\n", "", {"C:\\A.EXE", "C:\\B.EXE"}},
      // Empty fields keep their place.
      {"\"C:\\A.EXE\"\r\n\r\n\"C:\\B.EXE\"\r\n", "", {"C:\\A.EXE", "", "C:\\B.EXE"}},
      {"\"C:\\A.EXE\"\r\n\"\"\r\n\"C:\\B.EXE\"\r\n", "", {"C:\\A.EXE", "", "C:\\B.EXE"}},
      // An empty program path finds the empty slot after the list and is never added.
      {"\"\"\r\n", "C:\\X\\Y.EXE", {"", "C:\\X\\Y.EXE"}},
      {"\"\"\r\n", "", {""}},
      // A program already listed is matched with a to z folded, and nothing else.
      {"\"C:\\Util\\Edit.exe\"\r\n", "C:\\UTIL\\EDIT.EXE", {"C:\\Util\\Edit.exe"}},
      {"\"C:\\\x90T\\E.EXE\"\r\n", "C:\\\x82T\\E.EXE", {"C:\\\x90T\\E.EXE", "C:\\\x82T\\E.EXE"}},
      {"\"C:\\\x82T\\E.EXE\"\r\n", "c:\\\x82t\\e.exe", {"C:\\\x82T\\E.EXE"}},
      // A Ctrl-Z after the last line, or no line end after it, changes nothing.
      {"\"C:\\A.EXE\"\r\n\"C:\\B.EXE\"\r\n\x1A", "", {"C:\\A.EXE", "C:\\B.EXE"}},
      {"\"C:\\A.EXE\"\r\n\"C:\\B.EXE\"", "", {"C:\\A.EXE", "C:\\B.EXE"}},
      {"\"C:\\A.EXE\"\r\n\x1A\"C:\\B.EXE\"\r\n", "", {"C:\\A.EXE"}},
  };
  for (const Case& c : cases) {
    resetRunState();
    writeList("TXT.DAT", c.bytes);
    load("TXT", c.programPath);
    EXPECT_EQ(listed(), c.entries) << "file [" << c.bytes << "] program " << c.programPath;
    EXPECT_EQ(state.nextFree, static_cast<std::int16_t>(c.entries.size() + 1))
        << "file [" << c.bytes << "]";
  }
}

std::string numberedLines(int first, int last) {
  std::vector<std::string> lines;
  for (int i = first; i <= last; ++i) {
    lines.push_back("C:\\P\\P" + std::to_string(i) + ".EXE");
  }
  return crlfLines(lines);
}

std::vector<std::string> firstNumbered(int count) {
  std::vector<std::string> entries;
  for (int i = 1; i <= count; ++i) {
    entries.push_back("C:\\P\\P" + std::to_string(i) + ".EXE");
  }
  return entries;
}

TEST_F(AssocList, LongFileKeepsWhatWasNotReadOnSave) {
  writeList("TXT.DAT", numberedLines(1, 120));
  load("TXT", "C:\\NEW\\N.EXE");
  ASSERT_EQ(state.nextFree, 101);
  EXPECT_EQ(state.entries[99], "C:\\P\\P99.EXE");
  EXPECT_EQ(state.entries[100], "C:\\NEW\\N.EXE");
  saveList();
  std::vector<std::string> first;
  for (int i = 1; i <= 99; ++i) {
    first.push_back("C:\\P\\P" + std::to_string(i) + ".EXE");
  }
  first.push_back("C:\\NEW\\N.EXE");
  EXPECT_EQ(homeFile("TXT.DAT"), listFile(first) + numberedLines(100, 120));
}

// A rest of several megabytes is copied in pieces: every byte of it stays, in order.
TEST_F(AssocList, AnUnreadRestOfMegabytesIsKeptWhole) {
  const std::string rest = numberedLines(100, 250000);
  ASSERT_GT(rest.size(), 3u << 20);
  writeList("TXT.DAT", numberedLines(1, 99) + rest);
  load("TXT", "");
  state.entries[1] = "C:\\CHANGED\\C.EXE";
  saveList();
  std::vector<std::string> first = firstNumbered(99);
  first[0] = "C:\\CHANGED\\C.EXE";
  EXPECT_TRUE(homeFile("TXT.DAT") == listFile(first) + rest) << "the rest changed";
}

TEST_F(AssocList, ProgramListedInTheUnreadRestIsNotAddedAgain) {
  const std::string original = numberedLines(1, 105);
  writeList("TXT.DAT", original);
  for (int run = 1; run <= 2; ++run) {
    load("TXT", "c:\\p\\p102.exe");
    EXPECT_EQ(state.nextFree, 100) << "run " << run;
    saveList();
    EXPECT_EQ(homeFile("TXT.DAT"), listFile(firstNumbered(99)) + numberedLines(100, 105))
        << "run " << run;
  }
}

TEST_F(AssocList, UnreadRestGetsALineEndWhenItHasNone) {
  const std::string rest = "C:\\P\\P100.EXE\r\n  odd , \"quoted\" C:\\P\\P101.EXE";
  writeList("TXT.DAT", numberedLines(1, 99) + rest);
  load("TXT", "c:\\p\\p7.exe");
  ASSERT_EQ(state.nextFree, 100);
  saveList();
  std::vector<std::string> first;
  for (int i = 1; i <= 99; ++i) {
    first.push_back("C:\\P\\P" + std::to_string(i) + ".EXE");
  }
  EXPECT_EQ(homeFile("TXT.DAT"), listFile(first) + rest + "\r\n");
}

TEST_F(AssocList, SaveWritesEveryEntryAfterAnEmptyOne) {
  writeList("TXT.DAT", "\"C:\\A.EXE\"\r\n\r\n\"C:\\B.EXE\"\r\n\"C:\\C.EXE\"\r\n");
  load("TXT", "");
  saveList();
  EXPECT_EQ(homeFile("TXT.DAT"), listFile({"C:\\A.EXE", "C:\\B.EXE", "C:\\C.EXE"}));

  writeList("TXT.DAT", "\r\n\"C:\\B.EXE\"\r\n");
  load("TXT", "");
  saveList();
  EXPECT_EQ(homeFile("TXT.DAT"), listFile({"", "C:\\B.EXE"}));
}

TEST_F(AssocList, EmptyListIsSavedAsOneEmptyLineIntoTheSameFile) {
  writeList("TXT.DAT", "");
  load("TXT", "");
  saveList();
  EXPECT_EQ(homeFile("TXT.DAT"), "\"\"\r\n");
  // Saved as c:\Tavelorn\TXT.dat: still the one list file.
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(testing::testPrefix().home)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"TD.DAT", "TV.Bat", "TXT.DAT"}));
}

TEST_F(AssocList, SavedListReadsBackTheSame) {
  const std::vector<std::string> entries = {"C:\\A B\\X, Y.EXE", "d:\\lower\\case.com",
                                            "C:\\\x84\\\x94.EXE", "\\NO\\DRIVE.EXE"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    state.entries[i + 1] = entries[i];
  }
  state.listName = "DOC";
  saveList();
  EXPECT_EQ(homeFile("DOC.dat"), listFile(entries));
  resetRunState();
  load("DOC", "");
  EXPECT_EQ(listed(), entries);
}

// A double quote would split the entry when the list is read back: the program serves this run
// and the list stays as it is, run after run.
TEST_F(AssocList, ProgramHoldingADoubleQuoteIsNotMerged) {
  const std::string original = listFile({"C:\\WP\\WP.EXE"});
  writeList("TXT.DAT", original);
  for (int run = 1; run <= 3; ++run) {
    load("TXT", "Z:\\tmp\\bin\\re\"c");
    EXPECT_EQ(listed(), (std::vector<std::string>{"C:\\WP\\WP.EXE"})) << "run " << run;
    EXPECT_EQ(state.programPath, "Z:\\tmp\\bin\\re\"c") << "run " << run;
    saveList();
    EXPECT_EQ(homeFile("TXT.DAT"), original) << "run " << run;
  }
  // Also when the list is long and the rest is not read.
  writeList("TXT.DAT", numberedLines(1, 103));
  load("TXT", "C:\\A\"B.EXE");
  EXPECT_EQ(state.nextFree, 100);
  saveList();
  EXPECT_EQ(homeFile("TXT.DAT"), listFile(firstNumbered(99)) + numberedLines(100, 103));
}

// What vi, nano or `echo >>` write: LF line ends, plain or quoted.
TEST_F(AssocList, ListWithUnixLineEndsLoadsAsItsLinesAndStaysOverSaves) {
  const std::vector<std::string> entries = {"C:\\UTIL\\EDIT.EXE", "Z:\\usr\\bin\\vi",
                                            "Z:\\usr\\bin\\less"};
  const std::string files[] = {
      "C:\\UTIL\\EDIT.EXE\nZ:\\usr\\bin\\vi\nZ:\\usr\\bin\\less\n",
      "\"C:\\UTIL\\EDIT.EXE\"\n\"Z:\\usr\\bin\\vi\"\n\"Z:\\usr\\bin\\less\"\n",
      // An entry appended with echo to a list the chooser wrote.
      "\"C:\\UTIL\\EDIT.EXE\"\r\n\"Z:\\usr\\bin\\vi\"\r\nZ:\\usr\\bin\\less\n",
  };
  for (const std::string& bytes : files) {
    writeList("TXT.DAT", bytes);
    for (int save = 1; save <= 3; ++save) {
      load("TXT", "");
      EXPECT_EQ(listed(), entries) << "save " << save << " of " << bytes;
      saveList();
      // Saves write CR LF.
      EXPECT_EQ(homeFile("TXT.DAT"), listFile(entries)) << "save " << save << " of " << bytes;
    }
  }
}

// The unread rest ends at a Ctrl-Z as the fields do; what follows it is not kept.
TEST_F(AssocList, UnreadRestEndsAtCtrlZ) {
  writeList("TXT.DAT", numberedLines(1, 101) + "\x1a" + "JUNK\r\n");
  load("TXT", "");
  saveList();
  EXPECT_EQ(homeFile("TXT.DAT"), listFile(firstNumbered(99)) + numberedLines(100, 101));
}

// A save that would write the bytes the list already holds leaves the file untouched.
TEST_F(AssocList, UnchangedListIsNotRewritten) {
  // As a save writes it, with a rest that no save reads.
  const std::string original = listFile(firstNumbered(99)) + numberedLines(100, 130);
  writeList("TXT.DAT", original);
  struct stat before {};
  ASSERT_EQ(::stat((testing::testPrefix().home / "TXT.DAT").c_str(), &before), 0);
  load("TXT", "C:\\P\\P120.EXE");
  saveList();
  struct stat after {};
  ASSERT_EQ(::stat((testing::testPrefix().home / "TXT.DAT").c_str(), &after), 0);
  EXPECT_EQ(homeFile("TXT.DAT"), original);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

}  // namespace
}  // namespace tv

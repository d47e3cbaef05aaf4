#include "lists/assoc_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "control/list_commands.h"
#include "control/run_support.h"
#include "host/keys.h"
#include "screen/frame.h"
#include "screen/list_view.h"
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

// Another run saves as every save does: a new file renamed over the list.
void anotherRunSaves(const std::string& bytes) {
  const fs::path list = testing::testPrefix().home / "TXT.DAT";
  const fs::path made = testing::testPrefix().home / ".TXT.other";
  testing::writeHostFile(made, bytes);
  fs::rename(made, list);
}

ino_t inodeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

enum class OwnChange { New, DeleteSecond, CommandLine, Nothing };

// Two choosers open on one list: this run loads it, another saves it, then this run saves. The
// save keeps what the other run saved and applies to it what this run did, no more.
TEST_F(AssocList, ASaveKeepsWhatAnotherRunSavedAndAppliesOnlyThisRunsChanges) {
  const std::string a = "C:\\A\\A.EXE", b = "C:\\B\\B.EXE", c = "C:\\C\\C.EXE", d = "C:\\D\\D.EXE";
  const std::string other = "C:\\OTHER\\O.EXE", typed = "C:\\NEW\\N.EXE",
                    commandLine = "C:\\CMD\\P.EXE";
  std::vector<std::string> extra;
  for (int i = 1; i <= 100; ++i) extra.push_back("C:\\X\\X" + std::to_string(i) + ".EXE");
  // Grown past 99: the loader reads A to D and X1 to X95; X96 to X100 are its unread rest.
  std::vector<std::string> grown = {a, b, c, d};
  grown.insert(grown.end(), extra.begin(), extra.begin() + 95);
  const std::string grownRest = listFile({extra.begin() + 95, extra.end()});
  const auto with = [](std::vector<std::string> entries, const std::string& added) {
    entries.push_back(added);
    return entries;
  };
  std::vector<std::string> grownWithoutB = grown;
  grownWithoutB.erase(grownWithoutB.begin() + 1);

  struct Case {
    std::string otherRun;
    std::string otherFile;  // empty: the other run removed the list
    OwnChange change;
    std::string expected;  // empty: the other run's file stays, not written again
  };
  const Case cases[] = {
      {"added", listFile({a, b, c, d, other}), OwnChange::New,
       listFile({a, b, c, d, other, typed})},
      {"added", listFile({a, b, c, d, other}), OwnChange::DeleteSecond, listFile({a, c, d, other})},
      {"added", listFile({a, b, c, d, other}), OwnChange::CommandLine,
       listFile({a, b, c, d, other, commandLine})},
      {"added", listFile({a, b, c, d, other}), OwnChange::Nothing, ""},
      {"deleted", listFile({a, b, d}), OwnChange::New, listFile({a, b, d, typed})},
      {"deleted", listFile({a, b, d}), OwnChange::DeleteSecond, listFile({a, d})},
      {"deleted", listFile({a, b, d}), OwnChange::CommandLine, listFile({a, b, d, commandLine})},
      {"deleted", listFile({a, b, d}), OwnChange::Nothing, ""},
      // Both took the same entry: it is gone, and nothing else goes with it.
      {"deleted the same", listFile({a, c, d}), OwnChange::DeleteSecond, listFile({a, c, d})},
      {"reordered", listFile({d, c, b, a}), OwnChange::New, listFile({d, c, b, a, typed})},
      {"reordered", listFile({d, c, b, a}), OwnChange::DeleteSecond, listFile({d, c, a})},
      {"reordered", listFile({d, c, b, a}), OwnChange::CommandLine,
       listFile({d, c, b, a, commandLine})},
      {"reordered", listFile({d, c, b, a}), OwnChange::Nothing, ""},
      // The added entry goes after the 99th, before the rest, which stays byte for byte.
      {"grew past 99", listFile(grown) + grownRest, OwnChange::New,
       listFile(with(grown, typed)) + grownRest},
      {"grew past 99", listFile(grown) + grownRest, OwnChange::DeleteSecond,
       listFile(grownWithoutB) + grownRest},
      {"grew past 99", listFile(grown) + grownRest, OwnChange::CommandLine,
       listFile(with(grown, commandLine)) + grownRest},
      {"grew past 99", listFile(grown) + grownRest, OwnChange::Nothing, ""},
      // Already there: listed once, in the place the other run gave it (its rest included).
      {"added the same", listFile({a, typed, b, c, d}), OwnChange::New,
       listFile({a, typed, b, c, d})},
      {"added it past 99", listFile(grown) + listFile({"c:\\cmd\\p.exe"}), OwnChange::CommandLine,
       listFile(grown) + listFile({"c:\\cmd\\p.exe"})},
      {"removed the list", "", OwnChange::New, listFile({typed})},
      {"removed the list", "", OwnChange::DeleteSecond, ""},
  };
  const fs::path list = testing::testPrefix().home / "TXT.DAT";
  for (const Case& k : cases) {
    const std::string what = "another run " + k.otherRun + ", this run's change " +
                             std::to_string(static_cast<int>(k.change));
    resetRunState();
    fs::remove(testing::testPrefix().home / "TXT.dat");
    writeList("TXT.DAT", listFile({a, b, c, d}));
    load("TXT", k.change == OwnChange::CommandLine ? commandLine : "");
    drawStartScreen();
    drawList();
    if (k.change == OwnChange::New) {
      device_.pushText(typed);
      device_.pushKey(keys::kEnter);
      addEntry();
    } else if (k.change == OwnChange::DeleteSecond) {
      state.selRow = 2;
      state.topRow = 0;
      deleteEntry();
    }
    if (k.otherFile.empty()) {
      fs::remove(list);
    } else {
      anotherRunSaves(k.otherFile);
    }
    const ino_t otherInode = inodeOf(list);
    saveList();
    // A list that is new on this save is spelled as the save spells it.
    const fs::path saved = k.otherFile.empty() ? testing::testPrefix().home / "TXT.dat" : list;
    if (k.expected.empty()) {
      EXPECT_EQ(fs::exists(saved), !k.otherFile.empty()) << what;
      EXPECT_EQ(testing::readHostFile(saved), k.otherFile) << what;
      EXPECT_EQ(inodeOf(saved), otherInode) << what << ": written again";
    } else {
      EXPECT_TRUE(testing::readHostFile(saved) == k.expected) << what << "\n"
                                                              << testing::readHostFile(saved);
    }
  }
}

// Which of the entries holding one text this run deleted is the one that goes, however the
// other run moved things; this run's own added entry, deleted again, is not added.
TEST_F(AssocList, ADeletionTakesTheSameOccurrenceAndAnAddDeletedAgainIsNone) {
  const std::string t = "C:\\T\\T.EXE", a = "C:\\A\\A.EXE", b = "C:\\B\\B.EXE",
                    other = "C:\\OTHER\\O.EXE", commandLine = "C:\\CMD\\P.EXE";
  struct Case {
    std::string program;
    int deletedRow;
    std::string otherFile;
    std::string expected;
  };
  const Case cases[] = {
      // The second T of A T B T goes; the other run put O in front.
      {"", 4, listFile({other, a, t, b, t}), listFile({other, a, t, b})},
      {"", 2, listFile({other, a, t, b, t}), listFile({other, a, b, t})},
      // The other run already took one T: the last one there goes.
      {"", 4, listFile({a, t, b}), listFile({a, b})},
      // The command-line program joined as entry 5 and was deleted: nothing of this run is left.
      {commandLine, 5, listFile({a, t, b, t, other}), ""},
  };
  const fs::path list = testing::testPrefix().home / "TXT.DAT";
  for (const Case& k : cases) {
    resetRunState();
    writeList("TXT.DAT", listFile({a, t, b, t}));
    load("TXT", k.program);
    drawStartScreen();
    drawList();
    state.selRow = static_cast<std::int16_t>(k.deletedRow);
    deleteEntry();
    anotherRunSaves(k.otherFile);
    const ino_t otherInode = inodeOf(list);
    saveList();
    const std::string expected = k.expected.empty() ? k.otherFile : k.expected;
    EXPECT_EQ(homeFile("TXT.DAT"), expected) << "deleted row " << k.deletedRow;
    if (k.expected.empty()) {
      EXPECT_EQ(inodeOf(list), otherInode) << "written again";
    }
  }
}

// A blank entry 1 (an emptied list saves one) deleted while another run saved the list stays
// deleted, as it would without the other run.
TEST_F(AssocList, ABlankFirstEntryDeletedOverAnotherRunsSaveStaysDeleted) {
  const std::string a = "C:\\A\\A.EXE", b = "C:\\B\\B.EXE", other = "C:\\OTHER\\O.EXE";
  writeList("TXT.DAT", listFile({"", a, b}));
  load("TXT", "");
  drawStartScreen();
  drawList();
  state.selRow = 1;
  deleteEntry();
  anotherRunSaves(listFile({"", a, b, other}));
  saveList();
  EXPECT_EQ(homeFile("TXT.DAT"), listFile({a, b, other}));
}

// An edit in place by hand (the same file, its bytes changed) is a change like another run's.
TEST_F(AssocList, AListEditedInPlaceSinceTheLoadKeepsTheEdit) {
  writeList("TXT.DAT", listFile({"C:\\A\\A.EXE"}));
  load("TXT", "C:\\CMD\\P.EXE");
  testing::writeHostFile(testing::testPrefix().home / "TXT.DAT",
                         listFile({"C:\\A\\A.EXE", "C:\\HAND\\H.EXE"}));
  saveList();
  EXPECT_EQ(homeFile("TXT.DAT"), listFile({"C:\\A\\A.EXE", "C:\\HAND\\H.EXE", "C:\\CMD\\P.EXE"}));
}

}  // namespace
}  // namespace tv

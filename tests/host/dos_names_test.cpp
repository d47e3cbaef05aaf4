#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/drives.h"
#include "host/host_names.h"
#include "host/text.h"
#include "support/temp_folder.h"

namespace tv::host {
namespace {

namespace fs = std::filesystem;

// Aliases worked out by hand from the rule (FNV-1a 32 over the name's bytes, low 30 bits in
// base 32), so a change of the rule, which would rename every user's files, shows here.
TEST(DosAlias, HasItsFixedShape) {
  struct Case {
    std::string name;
    std::string alias;
  };
  const Case cases[] = {
      {"My Report.docx", "MYREPO~R2AU9L.DOCX"},
      {"caf\xC3\xA9.txt", "CAF~L2SCUF.TXT"},  // the bytes of an accent are left out
      {"dup.txt", "DUP~M0OKQ0.TXT"},
      {"DUP.TXT", "DUP~6P4000.TXT"},  // case twins differ in their hash
      {"notes[1].txt", "NOTES1~FR037N.TXT"},
      {"c++ primer.txt", "CPRIME~39OQEH.TXT"},
      {"a*b?c|d.txt", "ABCD~R67LD4.TXT"},
      {"100%.txt", "100%~F7DQHT.TXT"},
      {"README", "README~NK5957."},     // no extension: a lone dot
      {"x.t t", "X~7F1TFP."},           // an extension no word can carry: a lone dot
      {"tar.gz.x y", "TARGZ~1RRGS2."},  // dots before the last one are left out
      {".bashrc", "_~MN51DO.BASHRC"},   // nothing before the dot
      {"echo", "ECHO~A9RL44."},
  };
  for (const Case& c : cases) {
    const std::string alias = dosAlias(c.name);
    EXPECT_EQ(alias, c.alias) << c.name;
    EXPECT_TRUE(carriableName(alias)) << c.name;
  }
}

TEST(DosAlias, CarriableNamesAreThoseADosWordHolds) {
  for (const char* name : {"LETTER.TXT", "letter.txt", "100%.txt", "my%20notes.txt", "A~1.B", "-x",
                           ".bashrc", "a'b"}) {
    EXPECT_TRUE(carriableName(name)) << name;
  }
  for (const char* name : {"",
                           "my letter.txt",
                           "caf\xC3\xA9.txt",
                           "a\x7F",
                           "a\tb",
                           "a\"b",
                           "a*b",
                           "a+b",
                           "a,b",
                           "a/b",
                           "a:b",
                           "a;b",
                           "a<b",
                           "a=b",
                           "a>b",
                           "a?b",
                           "a[b",
                           "a\\b",
                           "a]b",
                           "a|b"}) {
    EXPECT_FALSE(carriableName(name)) << name;
  }
}

// A drive C over a folder of the names users actually have.
class DosNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCwd_ = fs::current_path();
    prefix_ = temp_.path() / "prefix";
    testing::makePrefix(prefix_);
    driveC_ = prefix_ / "drive_c";
    docs_ = driveC_ / "docs";
    fs::create_directories(docs_ / "dir with spaces");
    fs::create_directories(docs_ / "Mixed");
    for (const char* name :
         {"My Report.docx", "caf\xC3\xA9.txt", "dup.txt", "DUP.TXT", "100%.txt", "my%20notes.txt",
          "notes[1].txt", "c++ primer.txt", "a*b?c|d.txt", "letter.txt", "README", "Dup.md",
          "dup.md", "dir with spaces/file.txt", "Mixed/Readme.txt"}) {
      touch(docs_ / name);
    }
  }

  void TearDown() override { fs::current_path(savedCwd_); }

  static void touch(const fs::path& path) { std::ofstream(path) << "x"; }

  testing::TempFolder temp_{"tv-names"};
  fs::path savedCwd_, prefix_, driveC_, docs_;
};

TEST_F(DosNamesTest, OnlyNamesAWordCannotCarryOrThatLoseToATwinGetTheirAlias) {
  Drives drives(prefix_);
  struct Case {
    std::string name;
    std::string dos;  // the last component of the DOS path
  };
  const Case cases[] = {
      {"My Report.docx", "MYREPO~R2AU9L.DOCX"},
      {"caf\xC3\xA9.txt", "CAF~L2SCUF.TXT"},
      {"dup.txt", "DUP~M0OKQ0.TXT"},  // DUP.TXT would find its twin exactly
      {"DUP.TXT", "DUP.TXT"},
      {"Dup.md", "Dup.md"},  // of two twins, the first in byte order answers to DUP.MD
      {"dup.md", dosAlias("dup.md")},
      {"100%.txt", "100%.txt"},
      {"my%20notes.txt", "my%20notes.txt"},
      {"notes[1].txt", "NOTES1~FR037N.TXT"},
      {"c++ primer.txt", "CPRIME~39OQEH.TXT"},
      {"a*b?c|d.txt", "ABCD~R67LD4.TXT"},
      {"letter.txt", "letter.txt"},
      {"README", "README"},
      {"dir with spaces", dosAlias("dir with spaces")},
      // Not there yet: named as it would be made; the spelling of a twin would find the twin.
      {"brandnew.txt", "brandnew.txt"},
      {"New File.txt", dosAlias("New File.txt")},
      {"Letter.txt", dosAlias("Letter.txt")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drives.toDos(docs_ / c.name), "C:\\docs\\" + c.dos) << c.name;
  }
  EXPECT_EQ(drives.toDos(docs_ / "dir with spaces" / "file.txt"),
            "C:\\docs\\" + dosAlias("dir with spaces") + "\\file.txt");
}

TEST_F(DosNamesTest, EveryNameComesBackFromItsDosPathAsTheChooserSpellsIt) {
  Drives drives(prefix_);
  std::vector<fs::path> paths;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(docs_)) {
    paths.push_back(entry.path());
  }
  // A path of 200 characters, through folders with blanks.
  fs::path deep = docs_;
  while (deep.string().size() < 200) deep /= "a folder of the project";
  fs::create_directories(deep);
  touch(deep / "Final Version.txt");
  paths.push_back(deep / "Final Version.txt");
  ASSERT_GE(paths.size(), 16u);
  for (const fs::path& path : paths) {
    const std::string dos = drives.toDos(path);
    ASSERT_FALSE(dos.empty()) << path;
    for (char c : dos.substr(2)) {
      EXPECT_TRUE(c == '\\' || carriableName(std::string(1, c))) << dos;
    }
    EXPECT_EQ(drives.toHost(dos).path, path) << dos;
    // The chooser upper-cases its command line; the path must lead to the same file.
    EXPECT_EQ(drives.toHost(upperCased(dos)).path, path) << dos;
    EXPECT_EQ(drives.toHost(upperCased(dos)).error, DosError::None) << dos;
  }
  // A file not made yet keeps the spelling given: upper-cased, only the host-name map brings
  // back the one the user typed.
  EXPECT_EQ(drives.toHost(drives.toDos(docs_ / "brandnew.txt")).path, docs_ / "brandnew.txt");
  EXPECT_EQ(drives.toHost(drives.toDos(docs_ / "New File.txt")).path,
            docs_ / dosAlias("New File.txt"));
}

TEST_F(DosNamesTest, PlainNamesComeFirstThenTheirCaseThenAliases) {
  Drives drives(prefix_);
  struct Case {
    std::string dos;
    std::string host;  // below docs
  };
  const Case cases[] = {
      {"C:\\docs\\dup.txt", "dup.txt"},
      {"C:\\docs\\DUP.TXT", "DUP.TXT"},
      {"C:\\docs\\Dup.Txt", "DUP.TXT"},  // the first twin in byte order
      {"C:\\docs\\DUP~M0OKQ0.TXT", "dup.txt"},
      {"c:\\DOCS\\dup~m0okq0.txt", "dup.txt"},  // aliases too, without regard to case
      {"C:\\docs\\DUP~6P4000.TXT", "DUP.TXT"},  // every entry answers to its alias
      {"C:\\docs\\letter.txt", "letter.txt"},
      {"C:\\docs\\" + dosAlias("letter.txt"), "letter.txt"},
      {"C:\\docs\\MYREPO~R2AU9L.DOCX", "My Report.docx"},
      {"C:\\DOCS\\" + dosAlias("dir with spaces") + "\\FILE.TXT", "dir with spaces/file.txt"},
      // An alias of nothing keeps its spelling, as any new name does.
      {"C:\\docs\\MYREPO~R2AU9M.DOCX", "MYREPO~R2AU9M.DOCX"},
  };
  for (const Case& c : cases) {
    const HostPath mapped = drives.toHost(c.dos);
    EXPECT_EQ(mapped.error, DosError::None) << c.dos;
    EXPECT_EQ(mapped.path, docs_ / c.host) << c.dos;
  }
}

TEST_F(DosNamesTest, AnAliasStaysWhenNeighboursComeAndGo) {
  Drives drives(prefix_);
  const fs::path report = docs_ / "My Report.docx";
  const std::string before = drives.toDos(report);
  touch(docs_ / "My Report (1).docx");
  touch(docs_ / "MY REPORT.DOCX");
  fs::remove(docs_ / "letter.txt");
  EXPECT_EQ(drives.toDos(report), before);
  // A name that was its own DOS name takes its alias once a twin would win its spelling, and
  // gets it back when the twin goes.
  const fs::path notes = docs_ / "notes.txt";
  touch(notes);
  EXPECT_EQ(drives.toDos(notes), "C:\\docs\\notes.txt");
  touch(docs_ / "NOTES.TXT");
  EXPECT_EQ(drives.toDos(notes), "C:\\docs\\" + dosAlias("notes.txt"));
  fs::remove(docs_ / "NOTES.TXT");
  EXPECT_EQ(drives.toDos(notes), "C:\\docs\\notes.txt");
}

TEST_F(DosNamesTest, AnAliasTwoEntriesShareOrThatIsAnotherEntrysNameNamesNeither) {
  // Two names whose hashes agree in the 30 bits an alias holds.
  const std::string first = "same prefix 329599.txt";
  const std::string second = "same prefix 532382.txt";
  ASSERT_EQ(dosAlias(first), dosAlias(second));
  const fs::path folder = driveC_ / "clash";
  fs::create_directories(folder);
  touch(folder / first);
  Drives drives(prefix_);
  EXPECT_EQ(drives.toHost("C:\\CLASH\\" + dosAlias(first)).path, folder / first);
  touch(folder / second);
  EXPECT_EQ(drives.toHost("C:\\CLASH\\" + dosAlias(first)).path, folder / dosAlias(first))
      << "resolves to no entry: the name stays as given";
  EXPECT_EQ(drives.toDos(folder / first), "") << "an alias that is not its own is never handed out";
  EXPECT_EQ(drives.toDos(folder / second), "");

  // An entry whose own name is the alias of another keeps its name; the other loses the alias.
  const fs::path other = driveC_ / "taken";
  fs::create_directories(other);
  touch(other / "a b.txt");
  touch(other / dosAlias("a b.txt"));
  EXPECT_EQ(drives.toHost("C:\\TAKEN\\" + dosAlias("a b.txt")).path, other / dosAlias("a b.txt"));
  EXPECT_EQ(drives.toDos(other / "a b.txt"), "");
  EXPECT_EQ(drives.toDos(other / dosAlias("a b.txt")), "C:\\taken\\" + dosAlias("a b.txt"));
  // Its alias is still of use where the plain name fits.
  const DosNames names = drives.dosNames(other / "a b.txt");
  ASSERT_EQ(names.components.size(), 2u);
  EXPECT_FALSE(names.components[1].plainFits);
  EXPECT_FALSE(names.components[1].aliasFits);
}

// Names that lookups settle without the folder's listing (no letters, all capitals) answer as
// those that need it, beside twins and through linked folders.
TEST_F(DosNamesTest, CapitalsTwinsAndLinkedFoldersNameAsTheyResolve) {
  const fs::path folder = driveC_ / "twins";
  fs::create_directories(folder / "2024");
  for (const char* name :
       {"NOTES.TXT", "Notes.txt", "notes.txt", "REPORT", "Memo", "memo", "2024/01.TXT", "LOG"}) {
    touch(folder / name);
  }
  touch(folder / dosAlias("LOG"));  // takes the alias of LOG, whose plain name still fits
  fs::create_directory_symlink("twins", driveC_ / "Linked");
  Drives drives(prefix_);
  struct Case {
    std::string host;  // below drive C
    std::string dos;
  };
  const Case cases[] = {
      {"twins/NOTES.TXT", "C:\\twins\\NOTES.TXT"},
      {"twins/Notes.txt", "C:\\twins\\" + dosAlias("Notes.txt")},  // NOTES.TXT is found exactly
      {"twins/notes.txt", "C:\\twins\\" + dosAlias("notes.txt")},
      {"twins/REPORT", "C:\\twins\\REPORT"},
      {"twins/Memo", "C:\\twins\\Memo"},  // the first twin in byte order
      {"twins/memo", "C:\\twins\\" + dosAlias("memo")},
      {"twins/MEMO", "C:\\twins\\" + dosAlias("MEMO")},  // new, and its spelling finds Memo
      {"twins/2024/01.TXT", "C:\\twins\\2024\\01.TXT"},
      {"twins/2025", "C:\\twins\\2025"},  // new, and no twin can take it
      {"twins/NEW.TXT", "C:\\twins\\NEW.TXT"},
      {"Linked/REPORT", "C:\\Linked\\REPORT"},  // a linked folder keeps its own name
      {"Linked/notes.txt", "C:\\Linked\\" + dosAlias("notes.txt")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drives.toDos(driveC_ / c.host), c.dos) << c.host;
    if (fs::exists(driveC_ / c.host)) {
      EXPECT_EQ(drives.toHost(upperCased(c.dos)).path, driveC_ / c.host) << c.dos;
    }
  }
  const DosNames log = drives.dosNames(folder / "LOG");
  ASSERT_EQ(log.components.size(), 2u);
  EXPECT_TRUE(log.components[1].plainFits);
  EXPECT_FALSE(log.components[1].aliasFits);
  const DosNames report = drives.dosNames(folder / "REPORT");
  ASSERT_EQ(report.components.size(), 2u);
  EXPECT_TRUE(report.components[1].aliasFits);
  // Asked after the folder changed, whether the alias is free is answered as it stands then.
  const DosNames later = drives.dosNames(folder / "REPORT");
  touch(folder / dosAlias("REPORT"));
  EXPECT_FALSE(later.components[1].aliasFits);
}

// A word that only its run's map must carry keeps its plain name beside a twin in mixed case,
// which the map keeps from winning, and takes its alias beside a twin in capitals, as any word.
TEST_F(DosNamesTest, AMappedWordLosesItsNameOnlyToATwinInCapitals) {
  const fs::path folder = driveC_ / "twins";
  fs::create_directories(folder);
  for (const char* name : {"Memo", "memo", "NOTES.TXT", "notes.txt", "letter.txt"}) {
    touch(folder / name);
  }
  Drives drives(prefix_);
  struct Case {
    std::string name;
    bool plainFits;
  };
  const Case cases[] = {
      {"memo", true},  // Memo would win its spelling, but not over the map
      {"Memo", true},
      {"notes.txt", false},  // NOTES.TXT is found exactly
      {"NOTES.TXT", true},
      {"Letter.txt", true},  // new; the map carries it to the spelling typed
      {"Notes.txt", false},  // new; its spelling in capitals finds NOTES.TXT
      {"my memo.txt", false},
  };
  for (const Case& c : cases) {
    const DosNames names = drives.dosNames(folder / c.name, Drives::Finder::MappedWord);
    ASSERT_EQ(names.components.size(), 2u) << c.name;
    EXPECT_EQ(names.components[1].plainFits, c.plainFits) << c.name;
    EXPECT_TRUE(names.components[1].aliasFits) << c.name;
  }
  // The whole word is looked up in the map before any resolution, by the chooser's spelling too.
  const std::string word = "C:\\twins\\memo";
  ASSERT_EQ(drives.toHost(upperCased(word)).path, folder / "Memo");
  ::setenv(std::string(kHostNamesVariable).c_str(),
           encodeHostNames({{word, (folder / "memo").string()}}).c_str(), 1);
  EXPECT_EQ(drives.toHost(upperCased(word)).path, folder / "memo");
  EXPECT_EQ(drives.toHost(upperCased(word + "\\..\\memo")).path, folder / "Memo")
      << "only the whole word";
  ::unsetenv(std::string(kHostNamesVariable).c_str());
}

TEST_F(DosNamesTest, DosNamesGivesBothNamesOfEveryComponent) {
  Drives drives(prefix_);
  const DosNames names = drives.dosNames(docs_ / "dir with spaces" / "file.txt");
  EXPECT_EQ(names.drive, 'C');
  ASSERT_EQ(names.components.size(), 3u);
  const struct {
    std::string plain;
    bool plainFits;
  } expected[] = {{"docs", true}, {"dir with spaces", false}, {"file.txt", true}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(names.components[i].plain, expected[i].plain);
    EXPECT_EQ(names.components[i].alias, dosAlias(expected[i].plain));
    EXPECT_EQ(names.components[i].plainFits, expected[i].plainFits) << expected[i].plain;
    EXPECT_TRUE(names.components[i].aliasFits) << expected[i].plain;
  }
  EXPECT_EQ(drives.dosNames(temp_.path() / "elsewhere").drive, 0);
}

TEST_F(DosNamesTest, ChangingIntoAFolderByItsAliasKeepsADosSpelling) {
  Drives drives(prefix_);
  const std::string alias = dosAlias("dir with spaces");
  EXPECT_EQ(drives.changeDirectory("\\DOCS\\" + alias), DosError::None);
  EXPECT_EQ(drives.currentDirectory('C'), "\\docs\\" + alias);
  EXPECT_EQ(fs::current_path(), docs_ / "dir with spaces");
  EXPECT_EQ(drives.toHost("FILE.TXT").path, docs_ / "dir with spaces" / "file.txt");
  // A process started there finds the same directory in DOS names.
  Drives started(prefix_);
  EXPECT_EQ(started.currentDirectory('C'), "\\docs\\" + alias);
}

}  // namespace
}  // namespace tv::host

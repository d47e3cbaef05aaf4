#include "host/drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/host_names.h"
#include "host/text.h"
#include "support/temp_folder.h"

namespace tv::host {
namespace {

namespace fs = std::filesystem;

// A prefix with three drives: c: -> ../drive_c (relative, the default form), d: -> an absolute
// folder outside the prefix with a trailing slash (and data-old/ beside it), and E: spelled in
// upper case. The host working directory is restored after each test.
class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tv::testing::makeTempFolder("tv-drives");
    savedCwd_ = fs::current_path();
    prefix_ = root_ / "prefix";
    driveC_ = prefix_ / "drive_c";
    driveD_ = root_ / "data";
    driveE_ = root_ / "extra";
    fs::create_directories(prefix_ / "dosdevices");
    for (const char* dir : {"Tavelorn", "Mixed", "UTIL/Sub", "My Files"}) {
      fs::create_directories(driveC_ / dir);
    }
    fs::create_directories(driveD_ / "Sub");
    // Beside D:'s folder, with a name that starts with it.
    fs::create_directories(root_ / "data-old");
    touch(root_ / "data-old" / "A.TXT");
    fs::create_directories(driveE_);
    touch(driveC_ / "Tavelorn" / "Txt.Dat");
    for (const char* name : {"readme.TXT", "ReadMe.txt", "README.txt"}) {
      touch(driveC_ / "Mixed" / name);
    }
    fs::create_symlink("../drive_c", prefix_ / "dosdevices" / "c:");
    fs::create_symlink(driveD_.string() + "/", prefix_ / "dosdevices" / "d:");
    fs::create_symlink(driveE_, prefix_ / "dosdevices" / "E:");
    fs::current_path(driveC_);
  }

  void TearDown() override {
    fs::current_path(savedCwd_);
    fs::remove_all(root_);
  }

  static void touch(const fs::path& path) { std::ofstream(path) << "x"; }

  fs::path root_, savedCwd_, prefix_, driveC_, driveD_, driveE_;
};

struct MapCase {
  std::string dos;
  std::string host;  // relative to the fixture root
};

TEST_F(DrivesTest, MapsDosPathsOntoTheDriveFolders) {
  Drives drives(prefix_);
  const MapCase cases[] = {
      // The loader's and the saver's spelling of one list name the same file.
      {"C:\\Tavelorn\\TXT.DAT", "prefix/drive_c/Tavelorn/Txt.Dat"},
      {"c:\\Tavelorn\\txt.dat", "prefix/drive_c/Tavelorn/Txt.Dat"},
      {"C:\\TAVELORN\\TXT.DAT", "prefix/drive_c/Tavelorn/Txt.Dat"},
      // An exact spelling wins; otherwise the first match in byte order.
      {"C:\\Mixed\\ReadMe.txt", "prefix/drive_c/Mixed/ReadMe.txt"},
      {"C:\\Mixed\\readme.TXT", "prefix/drive_c/Mixed/readme.TXT"},
      {"C:\\MIXED\\readme.txt", "prefix/drive_c/Mixed/README.txt"},
      // What does not exist keeps the spelling given, below the part that does.
      {"C:\\tavelorn\\New.Dat", "prefix/drive_c/Tavelorn/New.Dat"},
      {"C:\\util\\NEWDIR\\sub\\A.Txt", "prefix/drive_c/UTIL/NEWDIR/sub/A.Txt"},
      // ".." stops at the drive's root; "." and doubled or trailing backslashes change nothing.
      {"C:\\..\\..\\Tavelorn", "prefix/drive_c/Tavelorn"},
      {"C:\\UTIL\\..\\..\\..\\mixed", "prefix/drive_c/Mixed"},
      {"C:\\.\\UTIL\\.\\SUB\\", "prefix/drive_c/UTIL/Sub"},
      {"C:\\UTIL\\\\Sub", "prefix/drive_c/UTIL/Sub"},
      {"C:\\", "prefix/drive_c"},
      {"C:..", "prefix/drive_c"},
      // Without a drive: the current one; without a leading backslash: its current directory.
      {"\\Tavelorn\\txt.dat", "prefix/drive_c/Tavelorn/Txt.Dat"},
      {"util\\sub", "prefix/drive_c/UTIL/Sub"},
      // Long names with blanks are host names like any other.
      {"C:\\my files\\A Letter.txt", "prefix/drive_c/My Files/A Letter.txt"},
      {"d:\\sub", "data/Sub"},
      {"D:sub", "data/Sub"},
      {"e:\\NEW.TXT", "extra/NEW.TXT"},
  };
  for (const MapCase& c : cases) {
    HostPath mapped = drives.toHost(c.dos);
    EXPECT_EQ(mapped.error, DosError::None) << c.dos;
    EXPECT_EQ(mapped.path, root_ / c.host) << c.dos;
  }
}

TEST_F(DrivesTest, RefusesUnmappedDrivesAndNamesNoDosFileCanHave) {
  Drives drives(prefix_);
  struct ErrorCase {
    std::string dos;
    DosError error;
  };
  const ErrorCase cases[] = {
      {"Q:\\A.TXT", DosError::InvalidDrive},
      {"q:", DosError::InvalidDrive},
      {"C:\\A*B.TXT", DosError::BadFileName},
      {"C:\\A?.TXT", DosError::BadFileName},
      {"C:\\A\"B", DosError::BadFileName},
      {"C:\\A+B", DosError::BadFileName},
      {"C:\\A,B", DosError::BadFileName},
      {"C:\\UTIL/EDIT", DosError::BadFileName},
      {"C:\\A:B", DosError::BadFileName},
      {"C:\\A;B", DosError::BadFileName},
      {"C:\\A<B", DosError::BadFileName},
      {"C:\\A=B", DosError::BadFileName},
      {"C:\\A>B", DosError::BadFileName},
      {"C:\\A[1]", DosError::BadFileName},
      {"C:\\A|B", DosError::BadFileName},
      {"C:\\A\tB", DosError::BadFileName},
      {"C:\\A\x01"
       "B",
       DosError::BadFileName},
      {"1:\\A", DosError::BadFileName},
  };
  for (const ErrorCase& c : cases) {
    HostPath mapped = drives.toHost(c.dos);
    EXPECT_EQ(mapped.error, c.error) << c.dos;
    EXPECT_TRUE(mapped.path.empty()) << c.dos;
  }
}

TEST_F(DrivesTest, MapsHostPathsBackOnTheDriveWithTheLongestFolder) {
  // Z: is the whole host, so everything lies on it, but a deeper drive folder wins.
  fs::create_symlink("/", prefix_ / "dosdevices" / "z:");
  Drives drives(prefix_);
  struct BackCase {
    fs::path host;
    std::string dos;
  };
  const BackCase cases[] = {
      {driveC_ / "Tavelorn" / "Txt.Dat", "C:\\Tavelorn\\Txt.Dat"},
      {driveC_, "C:\\"},
      {driveC_ / "UTIL" / ".." / "Mixed", "C:\\Mixed"},
      {driveD_ / "Sub", "D:\\Sub"},
      {driveE_ / "x.txt", "E:\\x.txt"},
      {root_ / "elsewhere", "Z:" + (root_ / "elsewhere").string()},
      // A sibling whose name starts with a drive's folder name is not on that drive.
      {root_ / "data-old" / "A.TXT", "Z:" + (root_ / "data-old" / "A.TXT").string()},
      {"UTIL", "C:\\UTIL"},  // relative to the host working directory
  };
  for (const BackCase& c : cases) {
    std::string expected = c.dos;
    for (char& ch : expected) {
      if (ch == '/') ch = '\\';
    }
    EXPECT_EQ(drives.toDos(c.host), expected) << c.host;
    // And the DOS name leads back to the same file.
    EXPECT_EQ(drives.toHost(expected).path, fs::absolute(c.host).lexically_normal()) << expected;
  }
}

TEST_F(DrivesTest, HostPathsOutsideEveryDriveHaveNoDosName) {
  Drives drives(prefix_);
  EXPECT_EQ(drives.toDos(root_ / "elsewhere"), "");
  EXPECT_EQ(drives.toDos("/"), "");
}

TEST_F(DrivesTest, PrefixReachedThroughALinkStillMapsRealPathsBack) {
  fs::create_directory_symlink(prefix_, root_ / "linked");
  Drives drives(root_ / "linked");
  EXPECT_EQ(drives.toDos(driveC_ / "Tavelorn"), "C:\\Tavelorn");
  EXPECT_EQ(drives.toHost("C:\\TAVELORN").path, root_ / "linked" / "drive_c" / "Tavelorn");
}

TEST_F(DrivesTest, StartsOnTheDriveAndDirectoryOfTheHostWorkingDirectory) {
  struct StartCase {
    fs::path cwd;
    char drive;
    std::string directory;
  };
  const StartCase cases[] = {
      {driveC_ / "UTIL" / "Sub", 'C', "\\UTIL\\Sub"},
      {driveC_, 'C', "\\"},
      {driveD_ / "Sub", 'D', "\\Sub"},
      {root_, 'C', "\\"},               // outside every drive
      {root_ / "data-old", 'C', "\\"},  // beside D:'s folder, not in it
  };
  for (const StartCase& c : cases) {
    fs::current_path(c.cwd);
    Drives drives(prefix_);
    EXPECT_EQ(drives.currentDrive(), c.drive) << c.cwd;
    EXPECT_EQ(drives.currentDirectory(c.drive), c.directory) << c.cwd;
    // The other drives start at their roots.
    EXPECT_EQ(drives.currentDirectory(c.drive == 'C' ? 'E' : 'C'), "\\") << c.cwd;
  }
}

TEST_F(DrivesTest, TheStartingDirectoryIsKeptWhileAnotherDriveIsCurrent) {
  fs::current_path(driveD_ / "Sub");
  Drives drives(prefix_);
  ASSERT_EQ(drives.changeDrive('C'), DosError::None);
  EXPECT_EQ(drives.currentDirectory('D'), "\\Sub");
  ASSERT_EQ(drives.changeDrive('D'), DosError::None);
  EXPECT_EQ(fs::current_path(), driveD_ / "Sub");

  // A CD on that drive before it was ever named replaces it.
  fs::current_path(driveD_ / "Sub");
  Drives again(prefix_);
  ASSERT_EQ(again.changeDirectory("D:\\"), DosError::None);
  EXPECT_EQ(again.currentDirectory('D'), "\\");
}

TEST_F(DrivesTest, ForgettingOtherDirectoriesKeepsOnlyTheCurrentDrives) {
  fs::current_path(driveD_ / "Sub");  // named only when asked for: forgotten unasked
  Drives drives(prefix_);
  ASSERT_EQ(drives.changeDrive('C'), DosError::None);
  ASSERT_EQ(drives.changeDirectory("\\UTIL"), DosError::None);
  drives.forgetOtherDirectories();
  EXPECT_EQ(drives.currentDirectory('C'), "\\UTIL");
  EXPECT_EQ(drives.currentDirectory('D'), "\\");

  Drives fresh(prefix_);  // made in C:\UTIL, not yet named
  fresh.forgetOtherDirectories();
  EXPECT_EQ(fresh.currentDirectory('C'), "\\UTIL");
}

TEST_F(DrivesTest, ChangeDirectoryFollowsDosRules) {
  Drives drives(prefix_);
  ASSERT_EQ(drives.currentDrive(), 'C');

  // The directory is kept as spelled on disk, and the host follows for the current drive.
  EXPECT_EQ(drives.changeDirectory("\\UTIL\\SUB"), DosError::None);
  EXPECT_EQ(drives.currentDirectory('C'), "\\UTIL\\Sub");
  EXPECT_EQ(fs::current_path(), driveC_ / "UTIL" / "Sub");

  EXPECT_EQ(drives.changeDirectory(".."), DosError::None);
  EXPECT_EQ(drives.currentDirectory('c'), "\\UTIL");
  EXPECT_EQ(drives.changeDirectory("..\\..\\.."), DosError::None);
  EXPECT_EQ(drives.currentDirectory('C'), "\\");
  EXPECT_EQ(fs::current_path(), driveC_);

  // Another drive's directory changes without making it current or moving the host.
  EXPECT_EQ(drives.changeDirectory("D:\\sub"), DosError::None);
  EXPECT_EQ(drives.currentDirectory('D'), "\\Sub");
  EXPECT_EQ(drives.currentDrive(), 'C');
  EXPECT_EQ(fs::current_path(), driveC_);

  // Failures change nothing.
  struct FailCase {
    std::string dos;
    DosError error;
  };
  const FailCase failures[] = {
      {"\\NOWHERE", DosError::PathNotFound},
      {"\\NOWHERE\\DEEPER", DosError::PathNotFound},
      {"\\Tavelorn\\Txt.Dat", DosError::PathNotFound},  // a file is no directory
      {"Q:\\", DosError::InvalidDrive},
      {"\\A*", DosError::BadFileName},
  };
  for (const FailCase& f : failures) {
    EXPECT_EQ(drives.changeDirectory(f.dos), f.error) << f.dos;
    EXPECT_EQ(drives.currentDirectory('C'), "\\") << f.dos;
    EXPECT_EQ(fs::current_path(), driveC_) << f.dos;
  }
}

TEST_F(DrivesTest, ChangeDriveGoesToThatDrivesCurrentDirectory) {
  Drives drives(prefix_);
  ASSERT_EQ(drives.changeDirectory("D:\\SUB"), DosError::None);
  EXPECT_EQ(drives.changeDrive('d'), DosError::None);
  EXPECT_EQ(drives.currentDrive(), 'D');
  EXPECT_EQ(fs::current_path(), driveD_ / "Sub");
  // Relative paths now start on D.
  EXPECT_EQ(drives.toHost("x.txt").path, driveD_ / "Sub" / "x.txt");

  EXPECT_EQ(drives.changeDrive('Q'), DosError::InvalidDrive);
  EXPECT_EQ(drives.currentDrive(), 'D');

  EXPECT_EQ(drives.changeDrive('C'), DosError::None);
  EXPECT_EQ(fs::current_path(), driveC_);
}

TEST_F(DrivesTest, DriveWhoseDirectoryVanishedComesBackAtItsRoot) {
  Drives drives(prefix_);
  ASSERT_EQ(drives.changeDirectory("D:\\Sub"), DosError::None);
  fs::remove(driveD_ / "Sub");
  EXPECT_EQ(drives.changeDrive('D'), DosError::None);
  EXPECT_EQ(drives.currentDirectory('D'), "\\");
  EXPECT_EQ(fs::current_path(), driveD_);
}

TEST_F(DrivesTest, DriveFoldersComeFromTheLinksAsTheyStandNow) {
  Drives drives(prefix_);
  EXPECT_EQ(drives.driveFolder('c'), driveC_);
  EXPECT_EQ(drives.driveFolder('D'), driveD_);
  EXPECT_EQ(drives.driveFolder('e'), driveE_);
  EXPECT_EQ(drives.driveFolder('F'), fs::path());
  // A drive added while the program runs is there at once, as a new link is for Wine.
  fs::create_symlink(driveD_ / "Sub", prefix_ / "dosdevices" / "f:");
  EXPECT_EQ(drives.driveFolder('F'), driveD_ / "Sub");
  EXPECT_EQ(drives.toHost("F:\\A").path, driveD_ / "Sub" / "A");
}

// One operation sees one state of the drives; the next sees a link changed meanwhile.
TEST_F(DrivesTest, AnOperationReadsEachLinkOnceAndTheNextSeesItChanged) {
  Drives drives(prefix_);
  const fs::path link = prefix_ / "dosdevices" / "d:";
  {
    const Drives::OneReading reading(drives);
    EXPECT_EQ(drives.toHost("D:\\A").path, driveD_ / "A");
    fs::remove(link);
    fs::create_symlink(driveE_, link);
    EXPECT_EQ(drives.toHost("D:\\A").path, driveD_ / "A");
    {
      const Drives::OneReading inner(drives);
      EXPECT_EQ(drives.driveFolder('d'), driveD_);
    }
    EXPECT_EQ(drives.driveFolder('D'), driveD_);
    EXPECT_EQ(drives.freeDriveLetter(), 'Y');
    fs::create_symlink(driveE_, prefix_ / "dosdevices" / "y:");
    EXPECT_EQ(drives.freeDriveLetter(), 'Y');
    // A copy made meanwhile stands under no operation of this one.
    const Drives copy = drives;
    EXPECT_EQ(copy.driveFolder('D'), driveE_);
    EXPECT_EQ(copy.freeDriveLetter(), 'X');
  }
  EXPECT_EQ(drives.toHost("D:\\A").path, driveE_ / "A");
  EXPECT_EQ(drives.freeDriveLetter(), 'X');
}

// Of a name's case twins the one in capitals comes first in byte order, so it is the one a
// spelling in another case finds, on the way to a file as well as at its end.
TEST_F(DrivesTest, ANameInAnotherCaseFindsItsTwinInCapitalsFirst) {
  const fs::path folder = driveC_ / "Twins";
  fs::create_directories(folder / "SUB");
  fs::create_directories(folder / "Sub");
  for (const char* name : {"data.txt", "Data.TXT", "DATA.TXT", "SUB/Inner.txt", "Sub/inner.txt"}) {
    touch(folder / name);
  }
  Drives drives(prefix_);
  const MapCase cases[] = {
      {"C:\\twins\\data.Txt", "prefix/drive_c/Twins/DATA.TXT"},
      {"C:\\Twins\\data.txt", "prefix/drive_c/Twins/data.txt"},  // there as spelled
      {"C:\\twins\\sub\\INNER.TXT", "prefix/drive_c/Twins/SUB/Inner.txt"},
      {"C:\\Twins\\Sub\\INNER.TXT", "prefix/drive_c/Twins/Sub/inner.txt"},
      {"C:\\twins\\SUB\\new.txt", "prefix/drive_c/Twins/SUB/new.txt"},
  };
  for (const MapCase& c : cases) EXPECT_EQ(drives.toHost(c.dos).path, root_ / c.host) << c.dos;
}

// A folder's listing is kept only while the folder stands as it was listed: names added right
// after a listing, within one tick of any clock, are found by the next lookup all the same.
TEST_F(DrivesTest, NamesAddedRightAfterAListingAreFound) {
  const fs::path folder = driveC_ / "Fresh";
  fs::create_directories(folder);
  Drives drives(prefix_);
  for (int round = 0; round < 4; ++round) {
    const std::string name = "Note" + std::to_string(round) + ".txt";
    const std::string capitals = upperCased(name);
    const std::string dos = "C:\\FRESH\\" + capitals;
    EXPECT_EQ(drives.toHost(dos).path, folder / capitals) << round;  // not there yet
    touch(folder / name);
    EXPECT_EQ(drives.toHost(dos).path, folder / name) << round;
    EXPECT_EQ(drives.toDos(folder / name), "C:\\Fresh\\" + name) << round;
    touch(folder / capitals);  // a twin its spelling in capitals now finds instead
    EXPECT_EQ(drives.toDos(folder / name), "C:\\Fresh\\" + dosAlias(name)) << round;
    EXPECT_EQ(drives.toHost(dos).path, folder / capitals) << round;
  }
}

// Sets an environment variable for one test.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { ::unsetenv(name_.c_str()); }

 private:
  std::string name_;
};

TEST_F(DrivesTest, RunDrivesStandOverTheLinksAndTakeTheLongestFolder) {
  // A folder whose name needs every escape of the variable.
  const fs::path deep = driveC_ / "UTIL" / "Sub" / "a;b=c%41 \xC3\xA9";
  fs::create_directories(deep);
  touch(deep / "notes.txt");
  const ScopedVariable drives_variable(
      std::string(kRunDrivesVariable),
      encodeRunDrives({{'Y', deep}, {'D', driveE_}, {'X', root_ / "not made"}}));
  fs::current_path(deep);
  Drives drives(prefix_);
  EXPECT_EQ(drives.currentDrive(), 'Y');
  EXPECT_EQ(drives.currentDirectory('Y'), "\\");
  const MapCase cases[] = {
      {"Y:\\NOTES.TXT", "prefix/drive_c/UTIL/Sub/a;b=c%41 \xC3\xA9/notes.txt"},
      {"y:new.txt", "prefix/drive_c/UTIL/Sub/a;b=c%41 \xC3\xA9/new.txt"},
      {"Y:\\..\\NOTES.TXT", "prefix/drive_c/UTIL/Sub/a;b=c%41 \xC3\xA9/notes.txt"},
      {"D:\\A.TXT", "extra/A.TXT"},  // over the link d:
      {"C:\\UTIL\\SUB", "prefix/drive_c/UTIL/Sub"},
      {"X:\\A", "not made/A"},
  };
  for (const MapCase& c : cases) {
    const HostPath mapped = drives.toHost(c.dos);
    EXPECT_EQ(mapped.error, DosError::None) << c.dos;
    EXPECT_EQ(mapped.path, root_ / c.host) << c.dos;
  }
  EXPECT_EQ(drives.toDos(deep / "notes.txt"), "Y:\\notes.txt");
  EXPECT_EQ(drives.toDos(driveC_ / "UTIL" / "Sub"), "C:\\UTIL\\Sub");
  EXPECT_EQ(drives.toDos(driveE_ / "x.txt"), "D:\\x.txt");
  EXPECT_EQ(drives.toDos(driveD_ / "Sub"), "") << "the link d: is covered for the run";
  EXPECT_EQ(drives.driveLetters(), "CDEXY");
  EXPECT_EQ(drives.freeDriveLetter(), 'W');
  EXPECT_EQ(drives.freeDriveLetter("wv"), 'U');
  // Added by tv for the program's folder: named there at once, and handed on whole.
  drives.addRunDrive('w', driveD_ / "Sub");
  EXPECT_EQ(drives.toDos(driveD_ / "Sub" / "tool"), "W:\\tool");
  const std::vector<RunDrive> handed = decodeRunDrives(encodeRunDrives(drives.runDrives()));
  ASSERT_EQ(handed.size(), 4u);
  EXPECT_EQ(handed[0].folder, deep);
  EXPECT_EQ(handed[3].letter, 'W');
  EXPECT_EQ(handed[3].folder, driveD_ / "Sub");
}

TEST(RunDrives, MalformedPiecesAreLeftOut) {
  const std::vector<RunDrive> drives =
      decodeRunDrives("Y=relative;1=/x;YY=/x;x=/a/;X=/b;=/c;W;V=%zz;U=/d/../e");
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].letter, 'X');
  EXPECT_EQ(drives[0].folder, fs::path("/a"));
  EXPECT_EQ(drives[1].letter, 'U');
  EXPECT_EQ(drives[1].folder, fs::path("/e"));
}

TEST_F(DrivesTest, AFreeLetterIsOneNoLinkHoldsEvenDangling) {
  EXPECT_EQ(Drives(prefix_).freeDriveLetter(), 'Y');
  fs::create_symlink(root_ / "gone", prefix_ / "dosdevices" / "y:");
  fs::create_symlink(driveD_, prefix_ / "dosdevices" / "X:");
  EXPECT_EQ(Drives(prefix_).freeDriveLetter(), 'W');
  for (char letter = 'A'; letter <= 'W'; ++letter) {
    std::error_code ec;
    fs::create_symlink(driveD_, prefix_ / "dosdevices" / (std::string(1, letter) + ":"), ec);
  }
  EXPECT_EQ(Drives(prefix_).freeDriveLetter(), 0);
}

TEST_F(DrivesTest, TheRunsBatchIsWhatTheLaunchBatchPathNames) {
  const fs::path batch = driveC_ / "Tavelorn" / "TV.Bat";
  touch(batch);
  const fs::path copy = root_ / "run" / "TV 1.Bat";
  const ScopedVariable batch_variable(std::string(kRunBatchVariable), copy.string());
  Drives drives(prefix_);
  const std::string alias = dosAlias("TV.Bat");
  const char* copied[] = {"C:\\Tavelorn\\TV.Bat", "c:\\TAVELORN\\tv.bat", "\\Tavelorn\\TV.BAT",
                          "C:\\UTIL\\..\\Tavelorn\\.\\TV.Bat"};
  for (const char* dos : copied) EXPECT_EQ(drives.toHost(dos).path, copy) << dos;
  // The prefix's own file, which tv keeps in its base form, is still found beside the copy.
  for (const char* dos : copied) EXPECT_EQ(drives.toSharedHost(dos).path, batch) << dos;
  EXPECT_EQ(drives.toHost("C:\\Tavelorn\\" + alias).path, copy);
  EXPECT_EQ(drives.toHost("C:\\" + dosAlias("Tavelorn") + "\\TV.BAT").path, copy);
  // As the batch itself names it: from its folder, by name.
  ASSERT_EQ(drives.changeDirectory("C:\\Tavelorn"), DosError::None);
  EXPECT_EQ(drives.toHost("TV.BAT").path, copy);
  EXPECT_EQ(drives.toHost("..\\TAVELORN\\TV.Bat").path, copy);
  const MapCase others[] = {
      {"C:\\Tavelorn\\Txt.Dat", "prefix/drive_c/Tavelorn/Txt.Dat"},
      {"C:\\TV.Bat", "prefix/drive_c/TV.Bat"},
      {"C:\\Tavelorn\\TV.Bat\\X", "prefix/drive_c/Tavelorn/TV.Bat/X"},
      {"C:\\Mixed\\TV.Bat", "prefix/drive_c/Mixed/TV.Bat"},
      {"D:\\Tavelorn\\TV.Bat", "data/Tavelorn/TV.Bat"},
      {"C:\\Tavelorn\\TV~AAAAAA.BAT", "prefix/drive_c/Tavelorn/TV~AAAAAA.BAT"},
  };
  for (const MapCase& c : others) EXPECT_EQ(drives.toHost(c.dos).path, root_ / c.host) << c.dos;
  // A twin in lower case is another file; its own spelling finds it, not the batch's.
  touch(driveC_ / "Tavelorn" / "tv.bat");
  EXPECT_EQ(drives.toHost("C:\\Tavelorn\\tv.bat").path, driveC_ / "Tavelorn" / "tv.bat");
  EXPECT_EQ(drives.toHost("C:\\Tavelorn\\TV.BAT").path, copy);
  // Before the prefix's batch is made, its spellings still name the copy.
  fs::remove(batch);
  fs::remove(driveC_ / "Tavelorn" / "tv.bat");
  EXPECT_EQ(drives.toHost("C:\\TAVELORN\\TV.BAT").path, copy);
  // Without the variable, the prefix's own.
  ::unsetenv(std::string(kRunBatchVariable).c_str());
  EXPECT_EQ(Drives(prefix_).toHost("C:\\Tavelorn\\TV.Bat").path, batch);
}

// tv given the prefix's own batch as FILE: the word of the map names that file for programs, while
// the run's interpreter and chooser still find their copy by it.
TEST_F(DrivesTest, AMappedWordForThePrefixsBatchIsStillTheRunsCopy) {
  const fs::path batch = driveC_ / "Tavelorn" / "TV.Bat";
  const fs::path notes = driveC_ / "Tavelorn" / "notes.txt";
  touch(batch);
  touch(notes);
  const fs::path copy = root_ / "run" / "TV 1.Bat";
  const ScopedVariable batchVariable(std::string(kRunBatchVariable), copy.string());
  const ScopedVariable names(std::string(kHostNamesVariable),
                             encodeHostNames({{"C:\\Tavelorn\\TV.Bat", batch.string()},
                                              {"C:\\Tavelorn\\n.txt", notes.string()}}));
  const Drives drives(prefix_);
  EXPECT_EQ(drives.toHost("C:\\TAVELORN\\TV.BAT").path, copy);
  EXPECT_EQ(drives.toHost("C:\\TAVELORN\\N.TXT").path, notes);
}

TEST(AbsoluteDosPath, NeedsDriveColonAndBackslash) {
  struct Case {
    std::string text;
    bool absolute;
  };
  const Case cases[] = {{"C:\\", true}, {"z:\\x", true},  {"C:", false},       {"C:x", false},
                        {"\\x", false}, {"1:\\x", false}, {"/usr/bin", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(isAbsoluteDosPath(c.text), c.absolute) << c.text;
}

// The text form agrees with the library's lexical form, a trailing separator aside, and never
// looks at the disk: a ".." after a link goes up lexically.
TEST(AbsoluteNormalPath, IsTheLexicalFormMadeAbsolute) {
  const std::string here = fs::current_path().native();
  struct Case {
    std::string path;
    std::string normal;
  };
  const Case cases[] = {
      {"/", "/"},
      {"//x", "/x"},
      {"/..", "/"},
      {"/../..//x", "/x"},
      {"/tmp/", "/tmp"},
      {"/tmp//a/./b/", "/tmp/a/b"},
      {"/tmp/a/../b", "/tmp/b"},
      {"/tmp/a/b/../..", "/tmp"},
      {"/tmp/a/../../..", "/"},
      {"/tmp/...", "/tmp/..."},
      {"/tmp/.x/..y", "/tmp/.x/..y"},
      {"x", here == "/" ? "/x" : here + "/x"},
      {"./x/../y/", here == "/" ? "/y" : here + "/y"},
      {".", here},
  };
  for (const Case& c : cases) {
    std::error_code error;
    EXPECT_EQ(absoluteNormalPath(c.path, error), c.normal) << c.path;
    EXPECT_FALSE(error) << c.path;
    fs::path library = fs::absolute(c.path).lexically_normal();
    if (!library.has_filename() && library.has_relative_path()) library = library.parent_path();
    EXPECT_EQ(library.native(), c.normal) << c.path;
  }
  std::error_code error;
  EXPECT_EQ(absoluteNormalPath("", error), "");
  EXPECT_TRUE(error);
}

TEST(ProcessDrives, FollowsThePrefixVariable) {
  const char* saved = std::getenv("TAVELORN_PREFIX");
  const std::string savedValue = saved != nullptr ? saved : "";
  const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  ::setenv("TAVELORN_PREFIX", "/tmp/tv-somewhere", 1);
  EXPECT_EQ(Drives::defaultPrefix(), fs::path("/tmp/tv-somewhere"));
  Drives& drives = processDrives();
  EXPECT_EQ(&resetProcessDrives(), &drives);
  EXPECT_EQ(drives.prefix(), fs::path("/tmp/tv-somewhere"));
  ::unsetenv("TAVELORN_PREFIX");
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(Drives::defaultPrefix(), fs::path("/home/someone/.tavelorn"));
  ::setenv("HOME", savedHome.c_str(), 1);
  if (saved != nullptr) ::setenv("TAVELORN_PREFIX", savedValue.c_str(), 1);
}

}  // namespace
}  // namespace tv::host

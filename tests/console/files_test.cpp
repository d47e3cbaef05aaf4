#include "console/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "files_support.h"
#include "launch/list_fields.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::stdoutToStderr;
using testing::stopPattern;
using testing::writeBytes;

// Control bytes written out, so that a failing case shows which input it was.
std::string visible(const std::string& bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    switch (c) {
      case '\r':
        text += "\\r";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\0':
        text += "\\0";
        break;
      default:
        if (c < 32) {
          char code[8];
          std::snprintf(code, sizeof code, "\\x%02x", c);
          text += code;
        } else {
          text += static_cast<char>(c);
        }
    }
  }
  return text;
}

std::string visible(const std::vector<std::string>& fields) {
  std::string text = "[";
  for (const std::string& field : fields) text += "<" + visible(field) + ">";
  return text + "]";
}

class FilesTest : public testing::PrefixFixture {
 protected:
  void TearDown() override {
    discardOpenFile();
    PrefixFixture::TearDown();
  }

  // Every field of a file, read as the list loader reads it: atEnd before each readField.
  std::vector<std::string> fieldsOf(const std::string& bytes) {
    writeBytes(onC("Tavelorn/T.DAT"), bytes);
    openInput("C:\\TAVELORN\\T.DAT");
    std::vector<std::string> fields;
    while (!atEnd() && fields.size() < 100) fields.push_back(readField());
    closeFile();
    return fields;
  }
};

struct FieldCase {
  std::string bytes;
  std::vector<std::string> fields;
};

TEST_F(FilesTest, ReadFieldFollowsTheFieldRules) {
  using namespace std::string_literals;
  const FieldCase cases[] = {
      // Quoted fields.
      {"\"C:\\MY TOOLS\\ED.EXE\"\r\n", {"C:\\MY TOOLS\\ED.EXE"}},
      {"\"\"\r\n", {""}},
      {"\"  A,B  \"\r\n", {"  A,B  "}},
      {"\"A\r\nB\"\r\n", {"A\r\nB"}},
      {"\"A\"\r\n\"B\"\r\n", {"A", "B"}},
      {"\"A\",\"B\"\r\n", {"A", "B"}},
      {"\"A\"   ,B\r\n", {"A", "B"}},
      {"\"A\"   \r\nB", {"A", "B"}},
      {"\"A\"   ", {"A"}},
      {"\"A\"B\r\n", {"A", "B"}},  // what follows the quote begins the next field
      {"   \"A\"\r\n", {"A"}},
      {"\"A\0B\"\r\n"s, {"AB"}},
      {"\"unclosed", {"unclosed"}},
      {"\"A\"\rB", {"A", "B"}},
      // Plain fields.
      {"A,B\r\n", {"A", "B"}},
      {"A, B ,C\r\n", {"A", "B", "C"}},
      {"C:\\UTIL\\EDIT.EXE", {"C:\\UTIL\\EDIT.EXE"}},
      {"PLAIN\r\n", {"PLAIN"}},
      {"  \t \tA B  \r\n", {"A B"}},
      {"A\t  \r\n", {"A\t"}},  // only blanks go at the end
      {"\t\"A\"\r\n", {"\"A\""}},
      {"A\0B\r\n"s, {"AB"}},
      // An LF alone ends a line as CR LF does (what a Unix editor writes); an LF with a CR right
      // after it ends nothing.
      {"A\nB\nC\n", {"A", "B", "C"}},
      {"A\nB", {"A", "B"}},
      {"\n\nA\n", {"", "", "A"}},
      {"  A  \nB\r\n", {"A", "B"}},
      {"A\n\rB\r\n", {"AB"}},
      {"A\n\n\rB\r\n", {"A", "B"}},
      {"A\n\r\nB\n", {"A", "B"}},
      {"A\r\rB", {"A", "", "B"}},
      {"A\r\n\nB\r\n", {"A", "", "B"}},  // the second LF follows no CR: an empty line
      {"A,", {"A"}},
      {"\"A\"\n\"B\"\n", {"A", "B"}},
      {"\"A\"  \n\"B\"", {"A", "B"}},
      {"\"A\nB\"\n", {"A\nB"}},  // inside quotes an LF is a character
      {"\"A\"\n\rB\n", {"A", "B"}},
      // Empty lines and lines of blanks give empty fields.
      {"\r\n", {""}},
      {"    \r\n", {""}},
      {"\r\n\r\n\"X\"\r\n", {"", "", "X"}},
      {"\t", {""}},
      // Ctrl-Z is the end of the file wherever it stands.
      {"A\r\n\x1a\"B\"\r\n", {"A"}},
      {"\"A\x1a\"B\"\r\n", {"A"}},
      {"A\x1a", {"A"}},
      {"\x1a\"A\"", {}},
      {"", {}},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(fieldsOf(c.bytes), c.fields)
        << "bytes: " << visible(c.bytes) << " read: " << visible(fieldsOf(c.bytes));
    // Text in memory splits as the file does.
    EXPECT_EQ(launch::fieldsOf(c.bytes), c.fields) << "bytes in memory: " << visible(c.bytes);
  }
}

TEST_F(FilesTest, AtEndStopsAtCtrlZEvenWithBytesAfterIt) {
  writeBytes(onC("Tavelorn/T.DAT"), "\"A\"\r\n\x1a\"B\"\r\n");
  openInput("C:\\Tavelorn\\T.DAT");
  EXPECT_FALSE(atEnd());
  EXPECT_EQ(readField(), "A");
  EXPECT_TRUE(atEnd());
  closeFile();

  writeBytes(onC("Tavelorn/E.DAT"), "");
  openInput("C:\\Tavelorn\\E.DAT");
  EXPECT_TRUE(atEnd());
  closeFile();
}

TEST_F(FilesTest, ReadingPastTheLastFieldStopsTheProgram) {
  const std::string cases[] = {"   ", "\"A\"\r\n   ", "A,   ", "", "A\r\n"};
  for (const std::string& bytes : cases) {
    writeBytes(onC("Tavelorn/T.DAT"), bytes);
    EXPECT_EXIT(
        {
          stdoutToStderr();
          openInput("C:\\Tavelorn\\T.DAT");
          for (int i = 0; i < 5; ++i) readField();
        },
        ::testing::ExitedWithCode(1), stopPattern("Input past end of file"))
        << "bytes: " << visible(bytes);
  }
}

TEST_F(FilesTest, FieldsLongerThanAReadBlockComeWhole) {
  const std::string longField(300 * 1024, 'x');
  writeBytes(onC("Tavelorn/T.DAT"), "\"" + longField + "\"\n" + longField + "\nB\r\n");
  openInput("C:\\Tavelorn\\T.DAT");
  EXPECT_EQ(readField(), longField);
  EXPECT_EQ(readField(), longField);
  EXPECT_EQ(readField(), "B");
  EXPECT_TRUE(atEnd());
  closeFile();

  // An LF at the end of one read block and a CR at the start of the next still end nothing.
  constexpr std::size_t kBlock = 64 * 1024;
  const std::string plain(kBlock - 1, 'x');
  const std::string quoted(kBlock - 2, 'q');
  struct Case {
    std::string bytes;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {plain + "\n\rB\r\n", {plain + "B"}},
      {plain + "\nB\r\n", {plain, "B"}},
      {"\"" + quoted + "\"\n\rB\r\n", {quoted, "B"}},
      {"\"" + quoted + "\"\nB\r\n", {quoted, "B"}},
      {plain + "\x1a\r\n", {plain}},
      // A quoted field over two blocks: its NULs dropped on either side, a Ctrl-Z in the second
      // block ending the data and with it the field.
      {"\"" + quoted + std::string("\0\0r\0s", 5) + "\"\r\nB\r\n", {quoted + "rs", "B"}},
      {"\"" + quoted + std::string("r\0s\x1at\"", 6), {quoted + "rs"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fieldsOf(c.bytes), c.fields) << c.bytes.substr(c.bytes.size() - 6);
  }
}

TEST_F(FilesTest, KeptRemainderIsTheUnreadBytesUpToCtrlZ) {
  writeBytes(onC("Tavelorn/T.DAT"), "\"A\"\r\nREST, \"x\"\r\nMORE\x1aJUNK");
  openInput("C:\\Tavelorn\\T.DAT");
  EXPECT_EQ(readField(), "A");
  std::vector<std::pair<std::string, bool>> seen;
  const os::FileRange rest = keepRemainder("MOR", [&](std::string_view field, bool whole) {
    seen.emplace_back(std::string(field), whole);
  });
  EXPECT_TRUE(atEnd());
  closeFile();
  // The rest holds "mor": each of its fields, cut to three characters where it is longer.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"RES", false}, {"x", true}, {"MOR", false}}));
  EXPECT_EQ(rest.begin, 5);
  EXPECT_EQ(rest.end, 5 + 15);
  EXPECT_FALSE(rangeEndsWith(rest, "\r\n"));
  EXPECT_TRUE(rangeEndsWith(rest, "MORE"));

  // The file may be replaced in the meantime (an editor saves a new file under its name): the
  // kept bytes are those that were read.
  writeBytes(onC("Tavelorn/NEW.DAT"), "replaced");
  fs::rename(onC("Tavelorn/NEW.DAT"), onC("Tavelorn/T.DAT"));
  openOutput("C:\\Tavelorn\\OUT.DAT");
  writeLine("\"HEAD\"");
  writeRange(rest);
  closeFile();
  EXPECT_EQ(readBytes(onC("Tavelorn/OUT.DAT")), "\"HEAD\"\r\nREST, \"x\"\r\nMORE");
  ::close(rest.fd);

  // Cut short in place under the chooser, the rest is gone: the save stops and writes nothing
  // torn, and the file stays as the other program left it.
  writeBytes(onC("Tavelorn/T.DAT"), "\"A\"\r\nREST, \"x\"\r\nMORE");
  openInput("C:\\Tavelorn\\T.DAT");
  readField();
  const os::FileRange cut = keepRemainder("", nullptr);
  closeFile();
  writeBytes(onC("Tavelorn/T.DAT"), "short");
  EXPECT_EXIT(
      {
        openOutput("C:\\Tavelorn\\OUT.DAT");
        writeLine("\"HEAD\"");
        writeRange(cut);
        closeFile();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(readBytes(onC("Tavelorn/OUT.DAT")), "\"HEAD\"\r\nREST, \"x\"\r\nMORE");
  EXPECT_EQ(readBytes(onC("Tavelorn/T.DAT")), "short");
  ::close(cut.fd);

  // A rest that holds the text nowhere, nor a byte a field drops, has no field to look at.
  struct LookCase {
    std::string rest;
    std::vector<std::string> seen;
  };
  using namespace std::string_literals;
  const LookCase looks[] = {
      {"\"C:\\A.EXE\"\r\nC:\\B.EXE\r\n", {}},
      {"\"C:\\A.EXE\"\r\nc:\\x.exe\r\n", {"C:\\A.EXE", "c:\\x.exe"}},
      {"C:\\X.E\0XE\r\n"s, {"C:\\X.EXE"}},
      {"C:\\X.\n\rEXE\r\n", {"C:\\X.EXE"}},
      {"C:\\X.EXE\x1a", {"C:\\X.EXE"}},
      {"C:\\A.EXE\x1a C:\\X.EXE", {}},
  };
  for (const LookCase& c : looks) {
    writeBytes(onC("Tavelorn/T.DAT"), "\"A\"\r\n" + c.rest);
    openInput("C:\\Tavelorn\\T.DAT");
    readField();
    std::vector<std::string> fields;
    const os::FileRange kept = keepRemainder(
        "C:\\X.EXE", [&](std::string_view field, bool) { fields.emplace_back(field); });
    closeFile();
    EXPECT_EQ(fields, c.seen) << visible(c.rest);
    const std::size_t ctrlZ = c.rest.find('\x1a');
    EXPECT_EQ(kept.end,
              5 + static_cast<std::int64_t>(ctrlZ == std::string::npos ? c.rest.size() : ctrlZ))
        << visible(c.rest);
    ::close(kept.fd);
  }

  // Without a visitor the end is found all the same; nothing left makes an empty range.
  writeBytes(onC("Tavelorn/T.DAT"), "\"A\"\r\nB\r\n\x1a");
  openInput("C:\\Tavelorn\\T.DAT");
  readField();
  os::FileRange plain = keepRemainder();
  closeFile();
  settleRange(plain);
  EXPECT_EQ(plain.end - plain.begin, 3);
  EXPECT_TRUE(rangeEndsWith(plain, "\r\n"));
  ::close(plain.fd);
  writeBytes(onC("Tavelorn/T.DAT"), "\"A\"\r\n");
  openInput("C:\\Tavelorn\\T.DAT");
  readField();
  EXPECT_TRUE(keepRemainder().empty());
  closeFile();
}

// What is in a file before it is written anew, the lines then written, and whether its file is
// replaced (else kept, with the new bytes in it).
struct SaveCase {
  std::string old;
  std::vector<std::string> lines;
  bool replaced;
};

// Writes each case into the file `name` of the home folder and ends it with `close`.
void expectSaves(const fs::path& home, const std::string& name, void (*close)(),
                 const std::vector<SaveCase>& cases) {
  const fs::path file = home / name;
  for (const SaveCase& c : cases) {
    writeBytes(file, c.old);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    openOutput("C:\\Tavelorn\\" + name);
    std::string expected;
    for (const std::string& line : c.lines) {
      writeLine(line);
      expected += line + "\r\n";
    }
    close();
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(readBytes(file), expected) << visible(c.old);
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced) << visible(c.old);
    EXPECT_EQ(testing::listFolder(home), name + "\n") << visible(c.old);
  }
}

// A save whose bytes equal the file's leaves that very file in place: no new file, no sync.
TEST_F(FilesTest, OutputEqualToTheFileLeavesItInPlace) {
  expectSaves(onC("Tavelorn"), "TXT.DAT", closeFile,
              {
                  {"\"A\"\r\n\"B\"\r\n", {"\"A\"", "\"B\""}, false},
                  {"\"A\"\r\n", {"\"A\"", "\"B\""}, true},       // longer
                  {"\"A\"\r\n\"B\"\r\n", {"\"A\""}, true},       // shorter
                  {"\"A\"\n\"B\"\n", {"\"A\"", "\"B\""}, true},  // other line ends
                  {"", {}, false},
                  {"x", {}, true},
              });
}

// A file that needs no durability and only grows keeps its file, completed in place; any other
// change replaces it whole, as a save does.
TEST_F(FilesTest, ATransientFileThatOnlyGrowsIsCompletedInPlace) {
  expectSaves(onC("Tavelorn"), "TV.Bat", closeTransientFile,
              {
                  {"@A\r\n", {"@A", "@B"}, false},
                  {"", {"@A"}, false},
                  {"@A\r\n@B\r\n", {"@A", "@B"}, false},  // the same
                  {"@A\r\n@B\r\n", {"@A"}, true},         // shorter
                  {"@X\r\n", {"@A", "@B"}, true},         // another start
              });
}

// Two saves into one folder: the first one's name is made durable with the second one's.
TEST_F(FilesTest, ASaveBeforeTheNextOneIsWhole) {
  openOutput("C:\\Tavelorn\\TXT.DAT");
  writeLine("\"A\"");
  closeFileBeforeNextSave();
  EXPECT_EQ(readBytes(onC("Tavelorn/TXT.DAT")), "\"A\"\r\n");
  openOutput("C:\\Tavelorn\\TV.Bat");
  writeLine("@echo.");
  closeFile();
  EXPECT_EQ(readBytes(onC("Tavelorn/TV.Bat")), "@echo.\r\n");
  EXPECT_EQ(testing::listFolder(onC("Tavelorn")), "TV.Bat\nTXT.DAT\n");
}

TEST_F(FilesTest, WriteLineEndsEveryLineWithCrLfAndCloseAddsNothing) {
  openOutput("c:\\Tavelorn\\new.dat");
  writeLine("\"C:\\UTIL\\EDIT.EXE\"");
  writeLine("");
  writeLine("\"\"");
  closeFile();
  // A new file takes the name as written.
  EXPECT_EQ(readBytes(onC("Tavelorn/new.dat")), "\"C:\\UTIL\\EDIT.EXE\"\r\n\r\n\"\"\r\n");
}

TEST_F(FilesTest, OutputReplacesTheExistingFileWhateverTheCaseOfItsName) {
  writeBytes(onC("Tavelorn/TXT.DAT"), "\"OLD\"\r\n\"OLDER\"\r\n");
  ::chmod(onC("Tavelorn/TXT.DAT").c_str(), 0640);
  openOutput("c:\\Tavelorn\\txt.dat");
  writeLine("\"NEW\"");
  // Until the file is closed the old one stands whole.
  EXPECT_EQ(readBytes(onC("Tavelorn/TXT.DAT")), "\"OLD\"\r\n\"OLDER\"\r\n");
  closeFile();
  EXPECT_EQ(readBytes(onC("Tavelorn/TXT.DAT")), "\"NEW\"\r\n");
  EXPECT_EQ(testing::listFolder(onC("Tavelorn")), "TXT.DAT\n");
  struct stat st {};
  ASSERT_EQ(::stat(onC("Tavelorn/TXT.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Opening for output and closing at once leaves an existing file empty.
  openOutput("C:\\TAVELORN\\TXT.DAT");
  closeFile();
  EXPECT_EQ(readBytes(onC("Tavelorn/TXT.DAT")), "");
}

TEST_F(FilesTest, SavingThroughALinkKeepsTheLink) {
  fs::create_directories(root_ / "real");
  writeBytes(root_ / "real" / "TV.Bat", "old\r\n");
  fs::create_symlink(root_ / "real" / "TV.Bat", onC("Tavelorn/TV.Bat"));
  openOutput("C:\\Tavelorn\\TV.BAT");
  writeLine("new");
  closeFile();
  EXPECT_TRUE(fs::is_symlink(onC("Tavelorn/TV.Bat")));
  EXPECT_EQ(readBytes(root_ / "real" / "TV.Bat"), "new\r\n");
}

// The file a save looks at and replaces is the one in the folder it locked, although the drive
// was pointed elsewhere meanwhile; once the lock goes, the path leads where the drive is now.
TEST_F(FilesTest, ASaveStaysInTheFolderItLocked) {
  const fs::path other = root_ / "other";
  fs::create_directories(other / "Tavelorn");
  writeBytes(onC("Tavelorn/TXT.DAT"), "\"OLD\"\r\n");
  writeBytes(other / "Tavelorn" / "TXT.DAT", "\"ELSEWHERE\"\r\n");
  const std::string path = "C:\\Tavelorn\\TXT.dat";
  lockSaves(path);
  const fs::path link = prefix_ / "dosdevices" / "c:";
  fs::remove(link);
  fs::create_symlink(other, link);
  EXPECT_EQ(fileStamp(path).size, 7);
  openOutput(path);
  writeLine("\"NEW\"");
  closeFile();
  unlockSaves();
  EXPECT_EQ(readBytes(onC("Tavelorn/TXT.DAT")), "\"NEW\"\r\n");
  EXPECT_EQ(readBytes(other / "Tavelorn" / "TXT.DAT"), "\"ELSEWHERE\"\r\n");
  EXPECT_EQ(fileStamp(path).size, 13);
}

TEST_F(FilesTest, LongOutputReachesTheFileWhole) {
  std::string expected;
  openOutput("C:\\Tavelorn\\BIG.DAT");
  for (int i = 0; i < 3000; ++i) {
    const std::string line =
        "\"C:\\PROGRAMS\\TOOL" + std::to_string(i) + std::string(40, 'x') + "\"";
    writeLine(line);
    expected += line + "\r\n";
  }
  closeFile();
  EXPECT_EQ(readBytes(onC("Tavelorn/BIG.DAT")), expected);
}

// Every failure that this machine can really produce, with the message the user reads.
TEST_F(FilesTest, OpenFailuresStopWithTheirDosMessage) {
  fs::create_directories(onC("Folder"));
  writeBytes(onC("Tavelorn/TXT.DAT"), "\"A\"\r\n");
  struct OpenCase {
    bool output;
    std::string path;
    std::string message;
  };
  const OpenCase cases[] = {
      {false, "C:\\Tavelorn\\MISSING.DAT", "File not found"},
      {false, "C:\\NOFOLDER\\TXT.DAT", "Path not found"},
      {true, "C:\\NOFOLDER\\TXT.DAT", "Path not found"},
      {false, "C:\\Tavelorn\\TXT.DAT\\X", "Path not found"},  // a file on the way
      {true, "C:\\Tavelorn\\TXT.DAT\\X", "Path not found"},
      {false, "C:\\Tavelorn\\T*.DAT", "Bad file name"},
      {true, "C:\\Tavelorn\\A|B.DAT", "Bad file name"},
      {false, "", "Bad file name"},
      {false, "Q:\\TXT.DAT", "Invalid drive specification"},
      {false, "C:\\Folder", "Path/File access error"},
      {true, "C:\\Folder", "Path/File access error"},
  };
  for (const OpenCase& c : cases) {
    EXPECT_EXIT(
        {
          stdoutToStderr();
          c.output ? openOutput(c.path) : openInput(c.path);
        },
        ::testing::ExitedWithCode(1), stopPattern(c.message))
        << (c.output ? "openOutput " : "openInput ") << c.path;
  }
}

TEST_F(FilesTest, RefusedAccessStopsWithPathFileAccessError) {
  writeBytes(onC("Tavelorn/TXT.DAT"), "\"A\"\r\n");
  ::chmod(onC("Tavelorn/TXT.DAT").c_str(), 0400);
  fs::create_directories(onC("Locked"));
  ::chmod(onC("Locked").c_str(), 0555);
  struct AccessCase {
    bool output;
    std::string path;
  };
  const AccessCase cases[] = {
      {false, "C:\\Tavelorn\\TXT.DAT"},  // owned by someone else, not readable for us
      {true, "C:\\Tavelorn\\TXT.DAT"},   // a read-only file stays as it is
      {true, "C:\\Locked\\NEW.DAT"},     // a folder we may not write into
  };
  for (const AccessCase& c : cases) {
    EXPECT_EXIT(
        {
          stdoutToStderr();
          testing::becomeOrdinaryUser();
          if (::geteuid() != 0 && c.output == false) {
            // Running as an ordinary user already: the owner may read it, so take that away.
            ::chmod(onC("Tavelorn/TXT.DAT").c_str(), 0);
          }
          c.output ? openOutput(c.path) : openInput(c.path);
        },
        ::testing::ExitedWithCode(1), stopPattern("Path/File access error"))
        << (c.output ? "openOutput " : "openInput ") << c.path;
  }
  EXPECT_EQ(readBytes(onC("Tavelorn/TXT.DAT")), "\"A\"\r\n");
  EXPECT_EQ(testing::listFolder(onC("Locked")), "");
}

rlimit savedFileLimit;

// Lowers the handle limit to the handles already open. The sanitizers want handles of their own
// at exit, so the limit goes back up before the exit's clean-up runs.
void useUpFileHandles() {
  ::getrlimit(RLIMIT_NOFILE, &savedFileLimit);
  std::atexit([] { ::setrlimit(RLIMIT_NOFILE, &savedFileLimit); });
  const int lowestFree = ::dup(0);
  ::close(lowestFree);
  rlimit few = savedFileLimit;
  few.rlim_cur = static_cast<rlim_t>(lowestFree);
  ::setrlimit(RLIMIT_NOFILE, &few);
}

TEST_F(FilesTest, NoFreeFileHandleStopsWithTooManyFiles) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks need free file handles (their memory probe opens a pipe), so with
  // none left they report false faults; the plain build covers this case.
  GTEST_SKIP() << "needs free file handles under the sanitizers";
#endif
  writeBytes(onC("Tavelorn/TXT.DAT"), "\"A\"\r\n");
  for (bool output : {false, true}) {
    EXPECT_EXIT(
        {
          stdoutToStderr();
          useUpFileHandles();
          output ? openOutput("C:\\Tavelorn\\TXT.DAT") : openInput("C:\\Tavelorn\\TXT.DAT");
        },
        ::testing::ExitedWithCode(1), stopPattern("Too many files"))
        << (output ? "openOutput" : "openInput");
  }
}

TEST_F(FilesTest, AFullDiskStopsWithDiskFullAndLeavesTheOldFileWhole) {
  const std::string old = "\"C:\\UTIL\\EDIT.EXE\"\r\n\"C:\\UTIL\\VIEW.EXE\"\r\n";
  writeBytes(onC("Tavelorn/TXT.DAT"), old);
  EXPECT_EXIT(
      {
        stdoutToStderr();
        // A file may grow to 1000 bytes only; past that a write fails with EFBIG.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit small{};
        small.rlim_cur = small.rlim_max = 1000;
        ::setrlimit(RLIMIT_FSIZE, &small);
        openOutput("c:\\Tavelorn\\txt.dat");
        for (int i = 0; i < 100; ++i) writeLine("\"C:\\SOME\\LONGER\\PROGRAM\\PATH.EXE\"");
        closeFile();
      },
      ::testing::ExitedWithCode(1), stopPattern("Disk full"));
  EXPECT_EQ(readBytes(onC("Tavelorn/TXT.DAT")), old);
  // The unfinished file was thrown away.
  EXPECT_EQ(testing::listFolder(onC("Tavelorn")), "TXT.DAT\n");
}

TEST_F(FilesTest, ChannelMisuseIsAnIllegalFunctionCall) {
  writeBytes(onC("Tavelorn/TXT.DAT"), "\"A\"\r\n");
  EXPECT_EXIT(
      {
        stdoutToStderr();
        openInput("C:\\Tavelorn\\TXT.DAT");
        openInput("C:\\Tavelorn\\TXT.DAT");
      },
      ::testing::ExitedWithCode(1), stopPattern("Illegal function call"));
  EXPECT_EXIT(
      {
        stdoutToStderr();
        openOutput("C:\\Tavelorn\\NEW.DAT");
        openInput("C:\\Tavelorn\\TXT.DAT");
      },
      ::testing::ExitedWithCode(1), stopPattern("Illegal function call"));
  EXPECT_EXIT(
      {
        stdoutToStderr();
        writeLine("x");
      },
      ::testing::ExitedWithCode(1), stopPattern("Illegal function call"));
  EXPECT_EXIT(
      {
        stdoutToStderr();
        openOutput("C:\\Tavelorn\\NEW.DAT");
        readField();
      },
      ::testing::ExitedWithCode(1), stopPattern("Illegal function call"));
  // The output opened in a stopped run leaves nothing behind.
  EXPECT_EQ(testing::listFolder(onC("Tavelorn")), "TXT.DAT\n");
}

TEST_F(FilesTest, ProgramEndFinishesAnOpenOutputFile) {
  EXPECT_EXIT(
      {
        openOutput("C:\\Tavelorn\\TXT.DAT");
        writeLine("\"A\"");
        closeOpenFile();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readBytes(onC("Tavelorn/TXT.DAT")), "\"A\"\r\n");
}

// A run that ended in this process with its file still open and its save locked leaves the next
// run on a new device a closed channel and a free folder: the unfinished output is thrown away.
TEST_F(FilesTest, AttachingADeviceThrowsAwayWhatAnEarlierRunLeftOpen) {
  writeBytes(onC("Tavelorn/TXT.DAT"), "\"OLD\"\r\n");
  lockSaves("C:\\Tavelorn\\NEW.DAT");
  openOutput("C:\\Tavelorn\\NEW.DAT");
  writeLine("\"HALF\"");
  attachDevice(device());
  EXPECT_EQ(testing::listFolder(onC("Tavelorn")), "TXT.DAT\n");
  const int folder = ::open(onC("Tavelorn").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  EXPECT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0) << "the earlier run's lock is gone";
  ::close(folder);
  openInput("C:\\Tavelorn\\TXT.DAT");
  EXPECT_EQ(readField(), "OLD");
  closeFile();
}

}  // namespace
}  // namespace tv

#include "shell/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace tv::shell {
namespace {

namespace fs = std::filesystem;

struct CutCase {
  std::string bytes;
  std::optional<std::string> text;
  std::size_t consumed;
};

TEST(CutLine, EndsLinesAndTheFileAsDosDoes) {
  const std::vector<CutCase> cases = {
      {"@C:\r\n@CD\\\r\n", "@C:", 5},
      {"LF alone\nnext", "LF alone", 9},
      {"last line without an end", "last line without an end", 24},
      {"\r\nafter an empty line", "", 2},
      {"", std::nullopt, 0},
      {"\x1A"
       "after the end\r\n",
       std::nullopt, 0},
      // The Ctrl-Z stays unread, so every later read stops at it again.
      {"tail\x1A"
       "garbage\r\n",
       "tail", 4},
      {"a bare \r inside\r\n", "a bare \r inside", 17},
      {"CR CR LF\r\r\n", "CR CR LF\r", 11},
  };
  for (const CutCase& c : cases) {
    const LineCut cut = cutLine(c.bytes);
    EXPECT_EQ(cut.text, c.text) << "bytes: " << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(cut.consumed, c.consumed) << "bytes: " << ::testing::PrintToString(c.bytes);
  }
}

class BatchFileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = tv::testing::makeTempFolder("tvshell-reader");
    file_ = folder_ / "TV.Bat";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // Replaces the file the way the chooser does: a new file renamed over the old one.
  void replace(const std::string& bytes) {
    const fs::path temporary = folder_ / "TV.new";
    std::ofstream(temporary, std::ios::binary) << bytes;
    fs::rename(temporary, file_);
  }
  // Writes into the same file, as an editor that saves in place does.
  void overwrite(const std::string& bytes) {
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes;
  }

  fs::path folder_;
  fs::path file_;
};

// The text of the line read, or nothing.
std::optional<std::string> text(const std::optional<BatchLine>& line) {
  if (!line) return std::nullopt;
  return line->text;
}

TEST_F(BatchFileReaderTest, GoesOnAtTheBytePositionInTheRewrittenFile) {
  replace("@C:\r\n@IF %1.==. GoTo End\r\n@CD\\Tavelorn\r\nTvChoose.EXE %1 %2\r\n:End\r\n");
  BatchFileReader reader(file_);
  std::vector<std::string> lines;
  for (int i = 0; i < 4; ++i) lines.push_back(text(reader.read()).value_or("(none)"));
  EXPECT_EQ(lines.back(), "TvChoose.EXE %1 %2");
  EXPECT_EQ(reader.position(), 60u);

  // Same first 60 bytes, new lines after them; the old ":End" line is gone.
  reader.release();
  replace(
      "@C:\r\n@IF %1.==. GoTo End\r\n@CD\\Tavelorn\r\nTvChoose.EXE %1 %2\r\n"
      "@echo.\r\n@EDIT.EXE LETTER.TXT\r\n");
  EXPECT_EQ(text(reader.read()), "@echo.");
  EXPECT_EQ(text(reader.read()), "@EDIT.EXE LETTER.TXT");
  EXPECT_EQ(reader.read(), std::nullopt);
  EXPECT_EQ(reader.end(), ReadEnd::EndOfFile);
}

TEST_F(BatchFileReaderTest, ABatchRewrittenBeforeThePositionEnds) {
  struct Case {
    std::string name;
    std::string rewrite;
    bool inPlace;
    std::optional<std::string> next;  // the next line read; nothing when the batch ends
  };
  const std::string head = "AAAA\r\nBBBB\r\n";
  const std::vector<Case> cases = {
      {"bytes after the position", head + "NEW\r\n", false, "NEW"},
      {"bytes after the position, in place", head + "NEW\r\n", true, "NEW"},
      // The reader does not look back for a line start: these are someone else's bytes.
      {"a longer first line", "AAAAAAAA\r\nCCCC\r\n", false, std::nullopt},
      {"one byte, same size, in place", "AAAA\r\nBBBb\r\nCCCC\r\n", true, std::nullopt},
      {"one byte, same size", "AAAA\r\nBBBb\r\nCCCC\r\n", false, std::nullopt},
      {"shorter than what was read", "AAAA\r\n", true, std::nullopt},
      {"a Ctrl-Z inside what was read",
       "AAAA\r\n\x1A"
       "BBB\r\nCCCC\r\n",
       true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replace(head + "CCCC\r\n");
    BatchFileReader reader(file_);
    ASSERT_EQ(text(reader.read()), "AAAA");
    ASSERT_EQ(text(reader.read()), "BBBB");
    reader.release();
    if (c.inPlace) {
      overwrite(c.rewrite);
    } else {
      replace(c.rewrite);
    }
    EXPECT_EQ(text(reader.read()), c.next);
    if (!c.next) {
      EXPECT_EQ(reader.end(), ReadEnd::Rewritten);
    }
  }
}

TEST_F(BatchFileReaderTest, AnInPlaceRewriteIsSeenLongAfterTheFileWasWritten) {
  // A copy that keeps times (cp -p, touch -r, rsync -t) puts the time of the bytes back; only
  // the time of the file's record, which nobody can set, tells then.
  for (const bool timePutBack : {false, true}) {
    SCOPED_TRACE(timePutBack ? "its time put back to the same whole second" : "as written");
    replace("AAAA\r\nBBBB\r\nCCCC\r\n");
    const timespec wholeSecond{::time(nullptr), 0};
    const timespec times[2] = {wholeSecond, wholeSecond};
    if (timePutBack) {
      ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    }
    // Until the file's times are older than the clock's tick, they do not vouch for its bytes;
    // wait until they do, so that the check by times is the one that runs.
    const auto changed = [&] {
      struct stat status {};
      ::stat(file_.c_str(), &status);
      return std::chrono::seconds(status.st_ctim.tv_sec) +
             std::chrono::nanoseconds(status.st_ctim.tv_nsec);
    };
    const auto now = [] { return std::chrono::system_clock::now().time_since_epoch(); };
    while (now() - changed() < std::chrono::milliseconds(100)) ::usleep(10'000);
    BatchFileReader reader(file_);
    ASSERT_EQ(text(reader.read()), "AAAA");
    ASSERT_EQ(text(reader.read()), "BBBB");
    reader.release();
    overwrite("AAAA\r\nBBBb\r\nCCCC\r\n");
    if (timePutBack) {
      ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    }
    EXPECT_EQ(text(reader.read()), std::nullopt);
    EXPECT_EQ(reader.end(), ReadEnd::Rewritten);
  }
}

// A file system that keeps whole seconds, made on a loop device for one test: ext2 with
// 128-byte inodes (vfat keeps two seconds, but not every kernel has it). Not made, with the
// reason, where the test cannot mount.
class WholeSecondDisk {
 public:
  explicit WholeSecondDisk(const fs::path& under)
      : image_(under / "disk.img"), path_(under / "disk") {
    if (::geteuid() != 0) {
      why_ = "mounting a loop device needs root";
      return;
    }
    std::ofstream(image_, std::ios::binary).close();
    fs::resize_file(image_, 4 << 20);
    fs::create_directory(path_);
    const std::string sbin = "PATH=\"$PATH:/usr/sbin:/sbin\" ";
    if (std::system((sbin + "mke2fs -q -F -t ext2 -I 128 '" + image_.string() + "' >/dev/null 2>&1")
                        .c_str()) != 0) {
      why_ = "mke2fs cannot make an ext2 file system here";
      return;
    }
    if (std::system((sbin + "mount -o loop '" + image_.string() + "' '" + path_.string() +
                     "' >/dev/null 2>&1")
                        .c_str()) != 0) {
      why_ = "no loop device can be mounted here";
      return;
    }
    mounted_ = true;
  }
  ~WholeSecondDisk() {
    if (mounted_) std::system(("umount '" + path_.string() + "'").c_str());
  }
  WholeSecondDisk(const WholeSecondDisk&) = delete;
  WholeSecondDisk& operator=(const WholeSecondDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const fs::path& path() const { return path_; }

 private:
  fs::path image_, path_;
  bool mounted_ = false;
  std::string why_;
};

TEST_F(BatchFileReaderTest, ASameSizeRewriteWithinTheSecondIsSeenWhereTimesAreWholeSeconds) {
  const WholeSecondDisk disk(folder_);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const fs::path batch = disk.path() / "TV.BAT";
  const auto write = [&](const std::string& bytes) {
    std::ofstream(batch, std::ios::binary | std::ios::trunc) << bytes;
  };
  const auto times = [&] {
    struct stat status {};
    ::stat(batch.c_str(), &status);
    return std::pair(status.st_mtim.tv_sec * 1'000'000'000 + status.st_mtim.tv_nsec,
                     status.st_ctim.tv_sec * 1'000'000'000 + status.st_ctim.tv_nsec);
  };
  // The case is a rewrite that leaves the file's times as they were: it is tried early in a
  // second, again should the machine be so slow that the rewrite lands in the next.
  bool sameTimes = false;
  for (int attempt = 0; attempt < 5 && !sameTimes; ++attempt) {
    const time_t second = ::time(nullptr);
    while (::time(nullptr) == second) ::usleep(1'000);
    ::usleep(20'000);  // past the clock tick that file times are taken from
    write("AAAA\r\nBBBB\r\nCCCC\r\n");
    const auto before = times();
    ASSERT_EQ(before.first % 1'000'000'000, 0) << "the file system keeps whole seconds";
    BatchFileReader reader(batch);
    ASSERT_EQ(text(reader.read()), "AAAA");
    ASSERT_EQ(text(reader.read()), "BBBB");
    reader.release();
    write("AAAA\r\nBBBb\r\nCCCC\r\n");
    sameTimes = times() == before;
    EXPECT_EQ(text(reader.read()), std::nullopt);
    EXPECT_EQ(reader.end(), ReadEnd::Rewritten);
  }
  if (!sameTimes) GTEST_SKIP() << "no rewrite landed within the second of its write";
}

TEST_F(BatchFileReaderTest, AShorterFileEndsTheBatch) {
  replace("ONE\r\nTWO\r\nTHREE\r\n");
  BatchFileReader reader(file_);
  EXPECT_EQ(text(reader.read()), "ONE");
  EXPECT_EQ(text(reader.read()), "TWO");
  reader.release();
  replace("ONE\r\nTWO\r\n");
  EXPECT_EQ(reader.read(), std::nullopt);
  EXPECT_EQ(reader.end(), ReadEnd::EndOfFile);
}

TEST_F(BatchFileReaderTest, LongLinesAndCtrlZ) {
  const std::string longLine = ":" + std::string(699, 'x');
  replace(longLine +
          "\r\nshort\x1A"
          "never\r\n");
  BatchFileReader reader(file_);
  EXPECT_EQ(text(reader.read()), longLine);
  EXPECT_EQ(text(reader.read()), "short");
  EXPECT_EQ(reader.read(), std::nullopt);
  EXPECT_EQ(reader.read(), std::nullopt);
  EXPECT_TRUE(reader.seekLabel(std::string(699, 'X')));
  EXPECT_EQ(text(reader.read()), "short");
}

TEST_F(BatchFileReaderTest, ALineTooLongIsReadInBoundedMemoryAndRefused) {
  struct Case {
    std::size_t length;  // of the first line
    std::string end;     // its line end
    bool tooLong;
  };
  const std::vector<Case> cases = {
      {kMaxBatchLine, "\r\n", false},
      {kMaxBatchLine, "\n", false},
      {kMaxBatchLine + 1, "\r\n", true},
      {kMaxBatchLine + 1, "", true},  // the last line, without an end
      {1 << 20, "\r\n", true},
      {(1 << 20) + 3, "\x1A", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string line(c.length, 'y');
    line[0] = 'Y';
    replace(line + c.end + (c.end.empty() || c.end == "\x1A" ? "" : "next\r\n"));
    BatchFileReader reader(file_);
    const std::optional<BatchLine> first = reader.read();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->tooLong, c.tooLong);
    // What is kept is the head of the line and never more than the limit.
    EXPECT_EQ(first->text, line.substr(0, kMaxBatchLine));
    EXPECT_LE(first->text.capacity(), 2 * kMaxBatchLine);
    const bool more = !c.end.empty() && c.end != "\x1A";
    EXPECT_EQ(text(reader.read()), more ? std::optional<std::string>("next") : std::nullopt);
  }
}

TEST_F(BatchFileReaderTest, SeekFindsTheFirstLabelFromTheStart) {
  std::string bytes = "@GOTO b\r\n:a\r\nafter a\r\n";
  // Lines past the first window of the file, a label that runs across its border, and a line
  // longer than a window.
  while (bytes.size() < 65'530) bytes += "REM filler line\r\n";
  bytes += ":" + std::string(2000, 'z') + "\n" + std::string(100'000, 'r') + "\r\n";
  bytes += ":b\r\nafter b\r\n  :A  second\r\nsecond a\r\n:tail";
  replace(bytes);
  BatchFileReader reader(file_);
  EXPECT_EQ(text(reader.read()), "@GOTO b");
  ASSERT_TRUE(reader.seekLabel("b"));
  EXPECT_EQ(text(reader.read()), "after b");
  ASSERT_TRUE(reader.seekLabel("A"));  // names match without regard to case
  EXPECT_EQ(text(reader.read()), "after a");
  ASSERT_TRUE(reader.seekLabel("tail"));  // the last line, without a line end
  EXPECT_EQ(reader.read(), std::nullopt);
  EXPECT_FALSE(reader.seekLabel("none"));
  EXPECT_EQ(reader.end(), ReadEnd::EndOfFile);
  ASSERT_TRUE(reader.seekLabel(std::string(2000, 'Z')));
  EXPECT_EQ(text(reader.read()), std::string(kMaxBatchLine, 'r'));
  EXPECT_EQ(text(reader.read()), ":b");
}

TEST_F(BatchFileReaderTest, SeekChecksTheBytesReadSoFar) {
  struct Case {
    std::string name;
    std::string rewrite;
    std::optional<std::string> next;  // the next line read; nothing when the batch ends
  };
  const std::string batch = "@GOTO x\r\nSKIPPED\r\n:x\r\nONE\r\n";
  const std::vector<Case> cases = {
      {"the same", batch, "ONE"},
      {"a line after the label", "@GOTO x\r\nSKIPPED\r\n:x\r\nONe\r\n", "ONe"},
      // The bytes that the jump passed over count as read.
      {"a line jumped over", "@GOTO x\r\nSKIPPEd\r\n:x\r\nONE\r\n", std::nullopt},
      {"the label", "@GOTO x\r\nSKIPPED\r\n:y\r\nONE\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replace(batch);
    BatchFileReader reader(file_);
    EXPECT_EQ(text(reader.read()), "@GOTO x");
    ASSERT_TRUE(reader.seekLabel("x"));
    reader.release();
    overwrite(c.rewrite);
    EXPECT_EQ(text(reader.read()), c.next);
    if (!c.next) {
      EXPECT_EQ(reader.end(), ReadEnd::Rewritten);
    }
  }
}

TEST_F(BatchFileReaderTest, LabelsAreFoundInTheFileAsItIsAfterARelease) {
  replace("@GOTO a\r\n:a\r\nRUN\r\n");
  BatchFileReader reader(file_);
  EXPECT_EQ(text(reader.read()), "@GOTO a");
  ASSERT_TRUE(reader.seekLabel("a"));
  EXPECT_FALSE(reader.seekLabel("new"));
  ASSERT_TRUE(reader.seekLabel("a"));
  EXPECT_EQ(text(reader.read()), "RUN");
  // RUN writes a label after its line; the next jump finds it.
  reader.release();
  replace("@GOTO a\r\n:a\r\nRUN\r\n:new\r\nAFTER NEW\r\n");
  ASSERT_TRUE(reader.seekLabel("new"));
  EXPECT_EQ(text(reader.read()), "AFTER NEW");
}

TEST_F(BatchFileReaderTest, AFileThatHasGoneIsMissing) {
  replace("ONE\r\n:TWO\r\n");
  BatchFileReader reader(file_);
  EXPECT_EQ(text(reader.read()), "ONE");
  reader.release();
  fs::remove(file_);
  EXPECT_EQ(reader.read(), std::nullopt);
  EXPECT_EQ(reader.end(), ReadEnd::Missing);
  EXPECT_FALSE(reader.seekLabel("TWO"));
  EXPECT_EQ(reader.end(), ReadEnd::Missing);
}

}  // namespace
}  // namespace tv::shell

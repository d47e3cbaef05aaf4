#include "shell/line_reader.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

  fs::path folder_;
  fs::path file_;
};

TEST_F(BatchFileReaderTest, GoesOnAtTheBytePositionInTheRewrittenFile) {
  replace("@C:\r\n@IF %1.==. GoTo End\r\n@CD\\Tavelorn\r\nTvChoose.EXE %1 %2\r\n:End\r\n");
  BatchFileReader reader(file_);
  std::vector<std::string> lines;
  for (int i = 0; i < 4; ++i) lines.push_back(reader.read().value_or("(none)"));
  EXPECT_EQ(lines.back(), "TvChoose.EXE %1 %2");
  EXPECT_EQ(reader.position(), 60u);

  // Same first 60 bytes, new lines after them; the old ":End" line is gone.
  replace(
      "@C:\r\n@IF %1.==. GoTo End\r\n@CD\\Tavelorn\r\nTvChoose.EXE %1 %2\r\n"
      "@echo.\r\n@EDIT.EXE LETTER.TXT\r\n");
  EXPECT_EQ(reader.read(), "@echo.");
  EXPECT_EQ(reader.read(), "@EDIT.EXE LETTER.TXT");
  EXPECT_EQ(reader.read(), std::nullopt);
  EXPECT_FALSE(reader.missing());
}

TEST_F(BatchFileReaderTest, ReadsThePositionEvenWhenItFallsInsideALine) {
  replace("AAAA\r\nBBBB\r\n");
  BatchFileReader reader(file_);
  EXPECT_EQ(reader.read(), "AAAA");
  // A rewrite with a longer first line: the reader does not look back for a line start.
  replace("AAAAAAAA\r\nCCCC\r\n");
  EXPECT_EQ(reader.read(), "AA");
  EXPECT_EQ(reader.read(), "CCCC");
}

TEST_F(BatchFileReaderTest, AShorterFileEndsTheBatch) {
  replace("ONE\r\nTWO\r\nTHREE\r\n");
  BatchFileReader reader(file_);
  EXPECT_EQ(reader.read(), "ONE");
  EXPECT_EQ(reader.read(), "TWO");
  replace("ONE\r\n");
  EXPECT_EQ(reader.read(), std::nullopt);
  EXPECT_FALSE(reader.missing());
}

TEST_F(BatchFileReaderTest, LongLinesAndCtrlZ) {
  const std::string longLine(700, 'x');
  replace(longLine +
          "\r\nshort\x1A"
          "never\r\n");
  BatchFileReader reader(file_);
  EXPECT_EQ(reader.read(), longLine);
  EXPECT_EQ(reader.read(), "short");
  EXPECT_EQ(reader.read(), std::nullopt);
  EXPECT_EQ(reader.read(), std::nullopt);
  reader.rewind();
  EXPECT_EQ(reader.read(), longLine);
}

TEST_F(BatchFileReaderTest, AFileThatHasGoneIsMissing) {
  replace("ONE\r\nTWO\r\n");
  BatchFileReader reader(file_);
  EXPECT_EQ(reader.read(), "ONE");
  fs::remove(file_);
  EXPECT_EQ(reader.read(), std::nullopt);
  EXPECT_TRUE(reader.missing());
}

}  // namespace
}  // namespace tv::shell

#include "os/temporary_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tv::os {
namespace {

namespace fs = std::filesystem;

class TemporaryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tv-temporary-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path folder_;
};

TEST(TemporaryName, HasOneShape) {
  const fs::path made = temporaryNameFor("/some/folder/TXT.DAT");
  EXPECT_EQ(made.parent_path(), fs::path("/some/folder"));
  EXPECT_TRUE(isTemporaryName(made.filename().string())) << made;
  EXPECT_NE(temporaryNameFor("/f/TXT.DAT"), temporaryNameFor("/f/TXT.DAT"));
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {".TXT.DAT.tv-aB3xY9", true}, {".TV.Bat.tvguard", true},    {".x.tv-000000", true},
      {"TXT.DAT.tv-aB3xY9", false}, {".TXT.DAT.tv-aB3xY", false}, {".TXT.DAT.tv-aB3x!9", false},
      {".tv-aB3xY9", false},        {".tvguard", false},          {"TXT.DAT", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isTemporaryName(c.name), c.temporary) << c.name;
}

// Until it is put in place the new file has no name a reader could see, and afterwards only the
// target's; abandoned, it leaves nothing.
TEST_F(TemporaryFileTest, AReplacementShowsOnlyWhenInPlace) {
  const fs::path target = folder_ / "TXT.DAT";
  std::ofstream(target, std::ios::binary) << "old";
  Replacement replacement = createReplacement(target, 0640);
  ASSERT_GE(replacement.fd, 0);
  ASSERT_EQ(::write(replacement.fd, "new", 3), 3);
  EXPECT_EQ(names(), std::vector<std::string>{"TXT.DAT"});
  EXPECT_EQ(read(target), "old");
  ASSERT_TRUE(putInPlace(replacement));
  ::close(replacement.fd);
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"TXT.DAT"});

  Replacement dropped = createReplacement(target, 0640);
  ASSERT_GE(dropped.fd, 0);
  abandonReplacement(dropped);
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"TXT.DAT"});
}

TEST_F(TemporaryFileTest, TheSignalTimeFormReplacesWholeAndLeavesNoName) {
  const fs::path target = folder_ / "TV.Bat";
  std::ofstream(target, std::ios::binary) << "stale lines";
  const std::string temporary = temporaryNameFor(target);
  ASSERT_TRUE(replaceFileNow(folder_.c_str(), temporary.c_str(), target.c_str(), "base", 4, 0600));
  EXPECT_EQ(read(target), "base");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names(), std::vector<std::string>{"TV.Bat"});
  // A folder that is gone: nothing is written and nothing is left.
  EXPECT_FALSE(replaceFileNow((folder_ / "gone").c_str(),
                              (folder_ / "gone" / ".x.tv-000000").c_str(),
                              (folder_ / "gone" / "TV.Bat").c_str(), "base", 4, 0600));
  EXPECT_EQ(names(), std::vector<std::string>{"TV.Bat"});
}

}  // namespace
}  // namespace tv::os

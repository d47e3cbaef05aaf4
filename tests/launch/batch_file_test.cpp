#include "launch/batch_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/home.h"
#include "launch/batch_form.h"
#include "support/temp_folder.h"

namespace tv::launch {
namespace {

namespace fs = std::filesystem;

const std::string kBase = launch::baseForm();

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

ino_t inodeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every form the batch is found in comes back as the base form. One that starts with whole lines
// of it keeps its file, cut and completed in place, so no rename over the batch sends it to the
// disk; any other is replaced whole.
TEST(BaseForm, EveryFormComesBackAsTheBaseFormInPlaceWhereItStartsLikeIt) {
  const testing::TempFolder folder("tv-batch");
  const fs::path batch = folder.path() / "TV.Bat";
  const struct {
    const char* what;
    std::string bytes;
    bool inPlace;
  } forms[] = {
      {"cut by a run that never ended", kBase.substr(0, launch::kResumeOffset), true},
      {"an earlier Ok's lines",
       kBase.substr(0, 76) + "@C:\r\n@CD\\UTIL\r\n@EDDOCX C:\\OLD.TXT\r\n" + kBase.substr(76),
       true},
      {"torn in its second line", kBase.substr(0, 10), true},
      {"the base form and more", kBase + "@STALE.EXE\r\n", true},
      {"torn in its first line", kBase.substr(0, 3), false},
      {"another batch", "@echo off\r\nSTALE.EXE\r\n", false},
      {"empty", "", false},
  };
  for (const auto& form : forms) {
    std::ofstream(batch, std::ios::binary | std::ios::trunc) << form.bytes;
    const ino_t before = inodeOf(batch);
    EXPECT_TRUE(putInBaseForm(batch).ok()) << form.what;
    EXPECT_EQ(readFile(batch), kBase) << form.what;
    EXPECT_EQ(inodeOf(batch) == before, form.inPlace) << form.what;
  }
  const ino_t base = inodeOf(batch);
  EXPECT_TRUE(putInBaseForm(batch).ok());
  EXPECT_EQ(inodeOf(batch), base) << "the base form is left as it is";
}

TEST(BaseForm, AFolderInTheBatchsPlaceIsReported) {
  const testing::TempFolder folder("tv-batch");
  const fs::path batch = folder.path() / "TV.Bat";
  fs::create_directories(batch / "kept");
  const host::Status put = putInBaseForm(batch);
  ASSERT_FALSE(put.ok());
  EXPECT_NE(put.failure().message.find(folder.path().string()), std::string::npos)
      << put.failure().message;
  EXPECT_TRUE(fs::is_directory(batch / "kept"));
}

// A missing batch needs no cut; one that cannot be cut is reported with the host's errno, which
// the chooser turns into its DOS error.
TEST(CutToHead, AMissingBatchIsDoneAndAFolderFailsWithItsErrno) {
  const testing::TempFolder folder("tv-batch");
  EXPECT_TRUE(cutToHead(folder.path() / "TV.Bat").ok());
  std::ofstream(folder.path() / "TV.Bat", std::ios::binary) << kBase << "@STALE.EXE\r\n";
  EXPECT_TRUE(cutToHead(folder.path() / "TV.Bat").ok());
  EXPECT_EQ(readFile(folder.path() / "TV.Bat"), kBase.substr(0, kResumeOffset));
  const host::Status cut = cutToHead(folder.path());
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.failure().err, EISDIR);
}

// A file that another writer replaced meanwhile is not the one to complete: it is left as it is.
TEST(RewriteInPlace, AnotherFileInTheReadOnesPlaceIsLeftAlone) {
  const testing::TempFolder folder("tv-batch");
  const fs::path list = folder.path() / "TXT.DAT";
  std::ofstream(list, std::ios::binary) << "\"C:\\ED\"\r\n";
  struct stat st {};
  ASSERT_EQ(::stat(list.c_str(), &st), 0);
  const FileIdentity read{st.st_dev, st.st_ino, st.st_size + 1};
  EXPECT_FALSE(
      rewriteInPlace(list, static_cast<std::size_t>(st.st_size), "\"C:\\VI\"\r\n", &read).ok());
  EXPECT_EQ(readFile(list), "\"C:\\ED\"\r\n");
  const FileIdentity same{st.st_dev, st.st_ino, st.st_size};
  EXPECT_TRUE(
      rewriteInPlace(list, static_cast<std::size_t>(st.st_size), "\"C:\\VI\"\r\n", &same).ok());
  EXPECT_EQ(readFile(list), "\"C:\\ED\"\r\n\"C:\\VI\"\r\n");
}

}  // namespace
}  // namespace tv::launch

#include "launch/batch_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    EXPECT_EQ(putInBaseForm(batch), "") << form.what;
    EXPECT_EQ(readFile(batch), kBase) << form.what;
    EXPECT_EQ(inodeOf(batch) == before, form.inPlace) << form.what;
  }
  const ino_t base = inodeOf(batch);
  EXPECT_EQ(putInBaseForm(batch), "");
  EXPECT_EQ(inodeOf(batch), base) << "the base form is left as it is";
}

TEST(BaseForm, AFolderInTheBatchsPlaceIsReported) {
  const testing::TempFolder folder("tv-batch");
  const fs::path batch = folder.path() / "TV.Bat";
  fs::create_directories(batch / "kept");
  EXPECT_NE(putInBaseForm(batch), "");
  EXPECT_TRUE(fs::is_directory(batch / "kept"));
}

}  // namespace
}  // namespace tv::launch

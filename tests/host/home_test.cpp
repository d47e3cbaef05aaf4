#include "host/home.h"

#include <gtest/gtest.h>

namespace tv::host {
namespace {

TEST(Home, ListFilesLieInTheHomeFolder) {
  EXPECT_EQ(listFilePath("TXT"), "C:\\Tavelorn\\TXT.DAT");
  EXPECT_EQ(listFilePath("___"), "C:\\Tavelorn\\___.DAT");
}

// The DOS paths are made from the names the prefix's files have on the host.
TEST(Home, ThePrefixFilesDosPathsAreSpelledFromTheirNames) {
  EXPECT_EQ(kHomeFolder, "C:\\Tavelorn");
  EXPECT_EQ(kLaunchBatchPath, "C:\\Tavelorn\\TV.Bat");
  EXPECT_EQ(kTemplateListPath, "C:\\Tavelorn\\TD.DAT");
  EXPECT_EQ(kChooserPath, "C:\\Tavelorn\\TvChoose.EXE");
  EXPECT_EQ(kPrefixInterpreter, "C:\\COMMAND.COM");
}

}  // namespace
}  // namespace tv::host

#include "host/home.h"

#include <gtest/gtest.h>

namespace tv::host {
namespace {

TEST(Home, LaunchBatchBaseFormIsItsEightyEightBytes) {
  EXPECT_EQ(launchBatchBaseForm(),
            "@C:\r\n@IF %1.==. GoTo End\r\n@CD\\Tavelorn\r\nTvChoose.EXE %1 %2\r\n@echo.\r\n"
            "@echo.\r\n:End\r\n@CD\\\r\n");
  ASSERT_EQ(launchBatchBaseForm().size(), 88u);
  // The interpreter resumes right after the chooser's line.
  EXPECT_EQ(launchBatchBaseForm().substr(kLaunchBatchResumeOffset, 8), "@echo.\r\n");
}

TEST(Home, ListFilesLieInTheHomeFolder) {
  EXPECT_EQ(listFilePath("TXT"), "C:\\Tavelorn\\TXT.DAT");
  EXPECT_EQ(listFilePath("___"), "C:\\Tavelorn\\___.DAT");
}

}  // namespace
}  // namespace tv::host

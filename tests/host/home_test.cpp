#include "host/home.h"

#include <gtest/gtest.h>

namespace tv::host {
namespace {

TEST(Home, ListFilesLieInTheHomeFolder) {
  EXPECT_EQ(listFilePath("TXT"), "C:\\Tavelorn\\TXT.DAT");
  EXPECT_EQ(listFilePath("___"), "C:\\Tavelorn\\___.DAT");
}

}  // namespace
}  // namespace tv::host

#include "os/passwd.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace tv::os {
namespace {

struct PasswdCase {
  uid_t uid;
  std::optional<std::filesystem::path> home;
};

TEST(HomeFromPasswd, TakesTheHomeOfTheFirstWellFormedLineOfTheUid) {
  const testing::TempFolder folder("tv-passwd");
  const std::filesystem::path file = folder.path() / "passwd";
  std::ofstream(file) << "root:x:0:0:root:/root:/bin/sh\n"
                         "cut:x:1000\n"  // too few fields: skipped
                         "alice:x:1000:1000:Alice,,,:/home/alice:/bin/sh\n"
                         "again:x:1000:1000::/home/again:/bin/sh\n"  // not the first
                         "homeless:x:1001:1001:::/bin/sh\n"          // an empty home is none
                         "garbage line without colons\n"
                         "nologin:x:1003:1003::/srv/no login\n";  // no shell field
  for (const PasswdCase& c :
       {PasswdCase{0, "/root"}, PasswdCase{1000, "/home/alice"}, PasswdCase{100, std::nullopt},
        PasswdCase{10000, std::nullopt}, PasswdCase{1001, std::nullopt},
        PasswdCase{1002, std::nullopt}, PasswdCase{1003, "/srv/no login"}}) {
    EXPECT_EQ(homeFromPasswd(c.uid, file), c.home) << "uid " << c.uid;
  }
}

TEST(HomeFromPasswd, AMissingFileGivesNothing) {
  const testing::TempFolder folder("tv-passwd");
  EXPECT_EQ(homeFromPasswd(0, folder.path() / "missing"), std::nullopt);
}

}  // namespace
}  // namespace tv::os

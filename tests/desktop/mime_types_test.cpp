#include "desktop/mime_types.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/host_files.h"
#include "support/temp_folder.h"

namespace tv::desktop {
namespace {

namespace fs = std::filesystem;

using testing::writeText;

TEST(MimeTypes, TheTypeOfANameAsTheGlobsRank) {
  testing::TempFolder temp("tv-mime");
  const fs::path home = temp.path() / "home";
  const fs::path system = temp.path() / "system";
  const fs::path old = temp.path() / "old";
  writeText(system / "mime" / "globs2",
            "# weight:type:pattern:flags\n"
            "50:text/x-makefile:makefile\n"
            "50:text/x-makefile:*.mk\n"
            "50:application/gzip:*.gz\n"
            "50:application/x-compressed-tar:*.tar.gz\n"
            "50:text/x-c++src:*.C:cs\n"
            "50:text/x-c++src:*.C\n"
            "50:text/x-csrc:*.c:cs\n"
            "50:text/x-csrc:*.c\n"
            "80:text/html:*.html\n"
            "50:application/x-wrong:*.html\n"
            "50:text/x-readme:README*\n"
            "50:application/x-old:*.old\n"
            "50:application/x-mine:*.mine\n"
            "50:application/x-core:core:cs\n"
            "60:text/x-log:*.log\n");
  // The data home is more important: its __NOGLOBS__ takes the data dirs' patterns of a type.
  writeText(home / "mime" / "globs2",
            "50:application/x-mine:__NOGLOBS__\n"
            "50:application/x-yours:*.mine\n");
  // A folder without globs2 is read from its globs, each of weight 50.
  writeText(old / "mime" / "globs", "application/x-older:*.older\ntext/x-log:*.LOG\n");
  writeText(system / "mime" / "aliases", "application/x-gzip application/gzip\n");
  writeText(system / "mime" / "subclasses",
            "application/x-compressed-tar application/gzip\ntext/x-csrc text/x-c\n");
  const MimeTypes types({home, system, old});

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Makefile", "text/x-makefile"},                    // a literal, in any case
      {"makefile.c", "text/x-csrc"},                      // a literal names the whole name only
      {"backup.tar.gz", "application/x-compressed-tar"},  // the longest pattern
      {"x.gz", "application/gzip"},
      {"x.GZ", "application/gzip"},
      {"x.c", "text/x-csrc"},  // case-sensitive patterns
      {"x.C", "text/x-c++src"},
      {"x.Mk", "text/x-makefile"},
      {"page.html", "text/html"},  // the weight before the length
      {"README.md", "text/x-readme"},
      {"x.mine", "application/x-yours"},
      {"x.older", "application/x-older"},
      {"x.log", "text/x-log"},
      {"core", "application/x-core"},
      {"Core", ""},
      {"x.pdf", ""},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(types.typeOf(name), type) << name;

  EXPECT_EQ(types.canonical("Application/X-GZip"), "application/gzip");
  EXPECT_EQ(types.typeAndParents("application/x-compressed-tar"),
            (std::vector<std::string>{"application/x-compressed-tar", "application/gzip"}));
  EXPECT_EQ(types.typeAndParents("text/x-csrc"),
            (std::vector<std::string>{"text/x-csrc", "text/x-c", "text/plain"}))
      << "the parents the data names, then what every text type is";
  EXPECT_EQ(types.typeAndParents("image/png"), std::vector<std::string>{"image/png"});
}

TEST(MimeTypes, NoDataKnowsNoType) {
  const MimeTypes types({"/nonexistent/tv-no-data"});
  EXPECT_EQ(types.typeOf("x.pdf"), "");
}

// The machine's own shared-mime-info, which the project's install-deps installs.
TEST(MimeTypes, ThisMachinesGlobsKnowAPdf) {
  if (!fs::exists("/usr/share/mime/globs2")) GTEST_SKIP() << "no shared-mime-info here";
  const MimeTypes types({"/usr/share"});
  EXPECT_EQ(types.typeOf("x.pdf"), "application/pdf");
  EXPECT_EQ(types.typeOf("Report.PDF"), "application/pdf");
  EXPECT_EQ(types.typeOf("x.tar.gz"), "application/x-compressed-tar");
  EXPECT_EQ(types.typeOf("Makefile"), "text/x-makefile");
  EXPECT_EQ(types.typeOf("x.c"), "text/x-csrc");
  EXPECT_EQ(types.typeOf("x.C"), "text/x-c++src");
}

}  // namespace
}  // namespace tv::desktop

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

using namespace std::string_literals;

// The magic rules in the order of their priority, then the text check: each case the type of a
// file's first bytes.
TEST(MimeTypes, TheTypeOfTheContent) {
  testing::TempFolder temp("tv-magic");
  const fs::path home = temp.path() / "home";
  const fs::path system = temp.path() / "system";
  writeText(system / "mime" / "magic",
            "MIME-Magic\0\n"
            "[40:application/x-low]\n>0=\0\x03LOW\n"
            // A mask, a range of offsets, and an unknown part that leaves its line out.
            "[60:application/x-masked]\n>0=\0\x02\x41\x00&\xff\x0f\n"
            "[60:application/x-ranged]\n>2=\0\x03"
            "ABC+4\n>0=\0\x03XYZ^9\n"
            // Words of the host's order: 0x1234 as a 16-bit host word.
            "[60:application/x-word]\n>0=\0\x02\x12\x34~2\n"
            // Indented tests: one of them under the first must hold as well.
            "[70:application/x-tree]\n>0=\0\x02TR\n1>2=\0\x01"
            "a\n1>2=\0\x01"
            "b\n2>3=\0\x01!\n"
            "[80:application/x-high]\n>0=\0\x03LOW\n1>3=\0\x01H\n"
            "[bad:application/x-broken]\n>0=\0\x01Q\n"
            "[50:Application/X-Later]\n>0=\0\x01q\n"s);
  // The more important folder's rule comes first at the same priority.
  writeText(home / "mime" / "magic", "MIME-Magic\0\n[60:application/x-mine]\n>0=\0\x03XYZ\n"s);
  writeText(system / "mime" / "aliases", "application/x-later application/x-known\n");
  const MimeTypes types({home, system});
  struct Case {
    std::string head;
    bool whole;
    std::string type;
  };
  const Case cases[] = {
      {"LOW\0", true, "application/x-low"},
      {"LOWH\0", true, "application/x-high"},
      {"\x41\xf0\0"s, true, "application/x-masked"},
      {"\x41\x10\0"s, true, "application/x-masked"},
      {"\x41\x01\0"s, true, ""},
      {"\x51\x00\0"s, true, ""},
      {"\0\0\0\0\0ABC"s, true, "application/x-ranged"},
      {"\0\0\0\0\0\0ABC"s, true, ""},
      {"XYZ\0"s, true, "application/x-mine"},
      {"\x34\x12\0"s, true, "application/x-word"},
      {"TRa\0"s, true, "application/x-tree"},
      {"TRb!\0"s, true, "application/x-tree"},
      {"TRb?\0"s, true, ""},
      {"TRc\0"s, true, ""},
      {"Q\0"s, true, ""},
      {"q\0"s, true, "application/x-known"},
      // No rule: text when no NUL and UTF-8; a character cut off at the end of a head that is
      // not the whole file is no fault.
      {"plain words\n", true, "text/plain"},
      {"", true, "text/plain"},
      {"caf\xc3\xa9\n", true, "text/plain"},
      {"caf\xc3", false, "text/plain"},
      {"caf\xc3", true, ""},
      {"caf\xe9 latin-1\n", true, ""},
      {"\xc0\xafoverlong", true, ""},
      {"\xed\xa0\x80surrogate", true, ""},
      {"nul\0inside"s, true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(types.typeOfContent(c.head, c.whole), c.type) << ::testing::PrintToString(c.head);
  }
  EXPECT_EQ(types.contentExtent(), 4096u) << "no rule looks further than the text check";
}

TEST(MimeTypes, ThisMachinesMagicKnowsAPngAndAPdf) {
  if (!fs::exists("/usr/share/mime/magic")) GTEST_SKIP() << "no shared-mime-info here";
  const MimeTypes types({"/usr/share"});
  EXPECT_EQ(types.typeOfContent("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, true), "image/png");
  EXPECT_EQ(types.typeOfContent("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", true), "application/pdf");
  EXPECT_EQ(types.typeOfContent("#!/bin/sh\necho hi\n", true), "application/x-shellscript");
  EXPECT_EQ(types.typeOfContent("Just some notes.\n", true), "text/plain");
}

}  // namespace
}  // namespace tv::desktop

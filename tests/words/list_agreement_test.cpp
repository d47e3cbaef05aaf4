// The chooser and tv read a list alike: the entries tv sizes the target for are the entries the
// chooser loads, however the list is written.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "control/run_support.h"
#include "host/drives.h"
#include "launch/launch_lines.h"
#include "launch/list_file.h"
#include "lists/assoc_list.h"
#include "state/run_state.h"
#include "words/words.h"

namespace tv {
namespace {

using namespace std::string_literals;

constexpr std::string_view kCommandLineProgram = "C:\\FROM\\COMMAND.LINE";

// The entries the chooser's loader takes from TXT.DAT, without the program it adds from the
// command line.
std::vector<std::string> chooserEntries(const std::string& bytes) {
  host::HeadlessDevice device;
  testing::startHeadless(device);
  testing::freshHome("");
  testing::writeHostFile(testing::testPrefix().home / "TXT.DAT", bytes);
  state.listName = "TXT";
  state.programPath = kCommandLineProgram;
  loadList();
  std::vector<std::string> entries(state.entries.begin() + 1,
                                   state.entries.begin() + state.nextFree);
  if (!entries.empty() && entries.back() == kCommandLineProgram) entries.pop_back();
  return entries;
}

TEST(ListAgreement, TvSeesTheEntriesTheChooserLoads) {
  std::string long150;
  for (int i = 0; i < 150; ++i) {
    long150 += (i % 7 == 0 ? "\"  C:\\SKIPPED\"\r\n" : "") + std::string("C:\\P\\") +
               std::to_string(i) + (i % 2 == 0 ? "\r\n" : "\n");
  }
  const struct {
    const char* what;
    std::string bytes;
  } lists[] = {
      {"commas", "C:\\A.EXE,C:\\B.EXE\r\n\"C:\\C,D.EXE\",C:\\E.EXE\r\n,,C:\\F.EXE\r\n"},
      {"Unix line ends", "C:\\A.EXE\nC:\\B.EXE\n\"C:\\C.EXE\"\nC:\\LAST\\NOLINEEND.BAT"},
      {"an LF right before a CR ends nothing", "C:\\UT\n\rIL\\ED.EXE\r\n\"C:\\Q\"\n\rC:\\R\r\n"},
      {"a Ctrl-Z ends the list", "C:\\A.EXE\r\nC:\\B\x1A.EXE\r\nC:\\C.EXE\r\n"},
      {"NULs are dropped", "C:\\A\0.EXE\r\n\"C:\\\0B.EXE\"\r\n\0\0C:\\C\r\n"s},
      {"blanks and tabs",
       " \t C:\\A.EXE  \r\n\"  C:\\SKIPPED.EXE\"\r\n\"C:\\B.EXE\"   \r\n\t\"C:\\C\""},
      {"a line end inside quotes", "\"C:\\A\rB.EXE\"\r\n\"C:\\C\nD\"\r\nC:\\E\r\n"},
      {"more than 99 entries", long150},
  };
  const host::Drives drives(testing::testPrefix().root);
  for (const auto& list : lists) {
    const std::vector<std::string> chooser = chooserEntries(list.bytes);
    std::vector<std::string> tv;
    launch::visitListEntries(app::listedFile(drives, "TXT"),
                             [&](std::string_view entry) { tv.emplace_back(entry); });
    EXPECT_EQ(tv, chooser) << list.what;

    std::vector<std::string> chooserNames;
    for (const std::string& entry : chooser) {
      if (!entry.empty()) chooserNames.push_back(launch::splitProgramPath(entry).programFile);
    }
    std::vector<std::string> tvNames;
    app::visitListedProgramNames(drives, "TXT",
                                 [&](std::string_view name) { tvNames.emplace_back(name); });
    EXPECT_EQ(tvNames, chooserNames) << list.what;
  }
  EXPECT_EQ(chooserEntries(long150).size(), 99u);
}

}  // namespace
}  // namespace tv

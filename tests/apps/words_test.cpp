#include "tv/words.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/drives.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

// The names come from a list read a block at a time: one cut by the end of a block is whole,
// quotes and folders are left off, only the entries the chooser loads (the first 99) count, and
// a missing list falls back to the template.
TEST(ListedProgramNames, EveryEntryGivesItsFileNameWhateverTheBlocks) {
  const testing::TempFolder folder("tv-words");
  testing::makePrefix(folder.path());
  const fs::path home = folder.path() / "drive_c" / "Tavelorn";
  fs::create_directories(home);
  std::string list;
  std::vector<std::string> expected;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "PROGRAM" + std::to_string(i) + ".EXE";
    // Long folders, so that the entries the chooser loads span several blocks.
    const std::string folderName(2000 + static_cast<std::size_t>(i), 'F');
    list += (i % 2 == 0 ? "\"C:\\" + folderName + "\\" + name + "\"" : "  C:\\" + name) +
            (i % 3 == 0 ? "\n" : "\r\n");
    if (i < 99) expected.push_back(name);
  }
  std::ofstream(home / "TXT.DAT", std::ios::binary) << list;
  std::ofstream(home / "TD.DAT", std::ios::binary) << "\"C:\\UTIL\\EDIT\"\r\n";
  const host::Drives drives(folder.path());

  std::vector<std::string> seen;
  visitListedProgramNames(drives, "TXT", [&](std::string_view name) { seen.emplace_back(name); });
  EXPECT_TRUE(seen == expected) << seen.size() << " names, " << expected.size() << " expected";

  seen.clear();
  visitListedProgramNames(drives, "DOC", [&](std::string_view name) { seen.emplace_back(name); });
  EXPECT_EQ(seen, std::vector<std::string>{"EDIT"});
}

}  // namespace
}  // namespace tv::app

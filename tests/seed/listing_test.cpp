#include "seed/listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/drives.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

// An entry becomes its program's host path and the words it passes; one whose drive is none of
// the prefix's is refused with the DOS error that names why.
TEST(HostCommand, AnEntryIsItsHostProgramAndWordsOrWhyNot) {
  const testing::TempFolder prefix("tv-listing");
  testing::makePrefix(prefix.path());
  fs::create_directory_symlink("/", prefix.path() / "dosdevices" / "z:");
  const host::Drives drives(prefix.path());
  const struct {
    std::string entry;
    bool made;
    std::string want;  // the command, or what the failure says
  } cases[] = {
      {"Z:\\usr\\bin\\less -N", true, "/usr/bin/less -N"},
      {"C:\\UTIL\\ED", true, (prefix.path() / "drive_c" / "UTIL" / "ED").string()},
      {"Q:\\UTIL\\ED -w", false, "Q:\\UTIL\\ED: Invalid drive specification"},
  };
  for (const auto& c : cases) {
    const host::Result<std::string> command = hostCommand(drives, c.entry);
    ASSERT_EQ(command.ok(), c.made) << c.entry;
    EXPECT_EQ(c.made ? *command : command.failure().message, c.want) << c.entry;
  }
}

}  // namespace
}  // namespace tv::app

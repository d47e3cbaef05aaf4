#include "os/search_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tv::os {
namespace {

namespace fs = std::filesystem;

TEST(SearchFolders, AnEmptyEntryIsTheWorkingFolderAndRelativeOnesGoWhenAsked) {
  struct Case {
    std::string path;
    std::vector<fs::path> kept;
    std::vector<fs::path> absoluteOnly;
  };
  const std::vector<Case> cases = {
      {"/usr/bin:/bin", {"/usr/bin", "/bin"}, {"/usr/bin", "/bin"}},
      {"", {"."}, {}},
      {":/bin", {".", "/bin"}, {"/bin"}},
      {"/bin:", {"/bin", "."}, {"/bin"}},
      {"/a::bin:/b", {"/a", ".", "bin", "/b"}, {"/a", "/b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(searchFolders(c.path, RelativeFolders::Kept), c.kept) << '"' << c.path << '"';
    EXPECT_EQ(searchFolders(c.path, RelativeFolders::LeftOut), c.absoluteOnly)
        << '"' << c.path << '"';
  }
}

// A folder linked to another holds the same programs: a list must not name one twice.
TEST(ProgramKey, AProgramThroughALinkedFolderIsTheSameProgram) {
  const fs::path root = fs::temp_directory_path() / ("program-key-" + std::to_string(::getpid()));
  fs::create_directories(root / "usr" / "bin");
  fs::create_directory_symlink("usr/bin", root / "bin");
  EXPECT_EQ(programKey(root / "bin" / "nano"), programKey(root / "usr" / "bin" / "nano"));
  EXPECT_NE(programKey(root / "bin" / "nano"), programKey(root / "usr" / "bin" / "vi"));
  // A folder that is not there leaves the path as it was given.
  EXPECT_EQ(programKey(root / "none" / "nano"), (root / "none" / "nano").string());
  fs::remove_all(root);
}

}  // namespace
}  // namespace tv::os

#include "os/search_path.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tv::os

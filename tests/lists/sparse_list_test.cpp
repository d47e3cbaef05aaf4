// A list with a long hole in its unread rest (a file cut longer, a copy that kept it sparse):
// the saves keep the hole, so the list does not take the hole's size on the disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "control/list_commands.h"
#include "control/run_support.h"
#include "lists/assoc_list.h"
#include "screen/frame.h"
#include "screen/list_view.h"
#include "state/run_state.h"
#include "support/headless_device.h"

namespace tv {
namespace {

constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int64_t kHole = 256 * kMiB;

// As saves write them.
std::string entryLines(int first, int last) {
  std::vector<std::string> entries;
  for (int i = first; i <= last; ++i) entries.push_back("C:\\P\\P" + std::to_string(i) + ".EXE");
  return testing::listFile(entries);
}

std::int64_t bytesOnDisk(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_blocks) * 512 : -1;
}

std::string bytesAt(const std::string& path, std::int64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = ::pread(fd, bytes.data(), count, offset);
  ::close(fd);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

TEST(SparseList, AHoleAfterEntry99StaysAHoleThroughADelete) {
  host::HeadlessDevice device;
  testing::startHeadless(device);
  testing::freshHome("");
  const std::string list = (testing::testPrefix().home / "TXT.DAT").string();
  const std::string head = entryLines(1, 99);
  const std::string tail = "C:\\P\\AFTER.EXE\r\n";
  {
    const int fd = ::open(list.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size()) + kHole),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  if (bytesOnDisk(list) >= 8 * kMiB) GTEST_SKIP() << "this file system keeps no holes";

  state.listName = "TXT";
  state.programPath = "";
  loadList();
  ASSERT_EQ(state.nextFree, 100);
  // Delete of the first entry, as the D key does it.
  state.selRow = 1;
  state.topRow = 0;
  drawStartScreen();
  drawList();
  deleteEntry();
  saveList();

  const std::int64_t onDisk = bytesOnDisk(list);
  std::printf("the list of %lld bytes takes %lld bytes on the disk after the Delete\n",
              static_cast<long long>(head.size() + kHole + tail.size()),
              static_cast<long long>(onDisk));
  EXPECT_LT(onDisk, 8 * kMiB);
  const std::string newHead = entryLines(2, 99);
  EXPECT_EQ(bytesAt(list, 0, newHead.size() + 16), newHead + std::string(16, '\0'));
  const std::int64_t tailAt = static_cast<std::int64_t>(newHead.size()) + kHole;
  EXPECT_EQ(bytesAt(list, tailAt - 4, tail.size() + 8), std::string(4, '\0') + tail)
      << "the rest after the hole, where it stood";
}

}  // namespace
}  // namespace tv

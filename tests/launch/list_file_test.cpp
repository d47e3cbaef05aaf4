#include "launch/list_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tv::launch {
namespace {

namespace fs = std::filesystem;

// The bytes this process has read so far, as the kernel counts them.
long long bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

std::vector<std::string> entriesOf(const fs::path& list) {
  std::vector<std::string> entries;
  EXPECT_TRUE(visitListEntries(list, [&](std::string_view entry) { entries.emplace_back(entry); }));
  return entries;
}

// A long list costs its first 99 entries: what the loader would never take is never read.
TEST(ListFile, ReadsTheEntriesTheLoaderTakesAndNotTheRest) {
  const testing::TempFolder folder("tv-list");
  const fs::path list = folder.path() / "TXT.DAT";
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 120; ++i) {
    const std::string entry = "C:\\UTIL\\P" + std::to_string(i) + ".EXE";
    // A quoted field that starts with a blank is read and skipped: it counts for nothing.
    if (i % 10 == 0) bytes += "\"  C:\\SKIPPED.EXE\"\r\n";
    bytes += "\"" + entry + "\"\r\n";
    if (expected.size() < kListEntries) expected.push_back(entry);
  }
  bytes += std::string(10 << 20, 'x');
  std::ofstream(list, std::ios::binary) << bytes;

  const long long before = bytesReadSoFar();
  ASSERT_GE(before, 0) << "no /proc/self/io";
  EXPECT_EQ(entriesOf(list), expected);
  EXPECT_LT(bytesReadSoFar() - before, 1 << 20);
}

// The size a reader is told is the file's when it was opened: one that has grown since, or an
// unknown one, still reads to the file's end, a field longer than the block included.
TEST(ListInput, ReadsTheWholeFileWhateverSizeItWasTold) {
  const testing::TempFolder folder("tv-list");
  const fs::path list = folder.path() / "TXT.DAT";
  const std::string longEntry(3000, 'L');
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string entry = i == 20 ? longEntry : "C:\\UTIL\\P" + std::to_string(i) + ".EXE";
    bytes += "\"" + entry + "\"\r\n";
    expected.push_back(entry);
  }
  std::ofstream(list, std::ios::binary) << bytes;
  const auto size = static_cast<std::int64_t>(bytes.size());
  for (const std::int64_t told : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{10}, size - 1,
                                  size, size + 1, std::int64_t{1} << 20}) {
    const int fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ListInput input(fd, nullptr, told);
    FieldCursor<ListInput> cursor{input};
    std::vector<std::string> read;
    while (const std::optional<std::string> field = cursor.next()) read.push_back(*field);
    EXPECT_EQ(read, expected) << "told " << told;
    EXPECT_EQ(input.offset(), size) << "told " << told;
    ::close(fd);
  }
}

TEST(ListFile, OnlyARegularFileIsRead) {
  const testing::TempFolder folder("tv-list");
  const fs::path fifo = folder.path() / "FIFO.DAT";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int visited = 0;
  // Opened without a writer, a FIFO would wait for one for ever.
  EXPECT_FALSE(visitListEntries(fifo, [&](std::string_view) { ++visited; }));
  EXPECT_FALSE(visitListEntries(folder.path(), [&](std::string_view) { ++visited; }));
  EXPECT_FALSE(
      visitListEntries(folder.path() / "MISSING.DAT", [&](std::string_view) { ++visited; }));
  EXPECT_EQ(visited, 0);
}

}  // namespace
}  // namespace tv::launch

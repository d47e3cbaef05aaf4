#include "screen_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "console/console.h"
#include "host/cell_buffer.h"
#include "screen/frame.h"
#include "state/run_state.h"

namespace tv::screen_test {

namespace {

std::string goldenPath(const std::string& name) {
  return std::string(TV_SOURCE_DIR) + "/tests/screen/golden/" + name;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

}  // namespace

void ScreenTest::SetUp() {
  attachDevice(device);
  resetRunState();
  clearStartScreen();
}

std::string picture() {
  std::string text;
  for (int row = 1; row <= host::kScreenRows; ++row) {
    text += host::screenText(screenBuffer(), row, row) + "|\n";
  }
  return text;
}

void expectGolden(const std::string& name) {
  const std::string actual = picture();
  if (const char* rewrite = std::getenv("TV_REWRITE_GOLDEN");
      rewrite && std::string(rewrite) == "1") {
    std::ofstream(goldenPath(name), std::ios::binary) << actual;
    ADD_FAILURE() << "rewrote " << goldenPath(name);
    return;
  }
  std::ifstream in(goldenPath(name), std::ios::binary);
  ASSERT_TRUE(in) << "no picture " << goldenPath(name);
  std::ostringstream expected;
  expected << in.rdbuf();
  const std::vector<std::string> want = lines(expected.str());
  const std::vector<std::string> got = lines(actual);
  ASSERT_EQ(want.size(), got.size()) << name;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i], want[i]) << name << ", row " << i + 1;
  }
}

std::string glyphs(int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += host::cp437ToUtf8(screenBuffer().at(row, column).code);
  }
  return text;
}

std::string colour(int row, int column) {
  const std::uint8_t attr = screenBuffer().at(row, column).attr;
  return std::to_string(host::foregroundOf(attr)) + "/" + std::to_string(host::backgroundOf(attr));
}

std::string colours(int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    if (column != first) text.push_back(' ');
    text += colour(row, column);
  }
  return text;
}

std::string repeatedColour(const std::string& one, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i != 0) text.push_back(' ');
    text += one;
  }
  return text;
}

}  // namespace tv::screen_test

#include "launch/list_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tv::launch {
namespace {

// Every text an entry may hold comes back from its line as the one entry it was, whatever else
// it holds; a text with a double quote would not, which is why it is refused.
TEST(ListFields, AnEntryLineReadsBackAsTheEntryItWasWrittenFor) {
  const std::vector<std::string> entries = {
      "C:\\UTIL\\ED.EXE", "Z:\\usr\\bin\\less -N", "",          "C:\\A,B.EXE",
      "  C:\\LEADING",    "C:\\TRAILING   ",       "\tC:\\TAB", "C:\\A\rB",
      "C:\\A\nB",         "C:\\NO,QUOTE,HERE"};
  std::string text;
  for (const std::string& entry : entries) {
    ASSERT_TRUE(entryMayHold(entry)) << entry;
    appendEntryLine(text, entry);
  }
  EXPECT_EQ(fieldsOf(text), entries);

  for (const std::string_view refused : {"C:\\A\"B.EXE", "\"", "C:\\END\""}) {
    EXPECT_FALSE(entryMayHold(refused)) << refused;
    std::string line;
    appendEntryLine(line, refused);
    EXPECT_NE(fieldsOf(line), std::vector<std::string>{std::string(refused)}) << refused;
  }
}

// Fields that start with a blank count for nothing, and nothing is asked for past the last
// entry taken: what lies after it stays unread for the save to keep.
TEST(ListFields, EntriesAreTakenUpToTheLimitAndNoFieldPastIt) {
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < kListEntries + 20; ++i) {
    if (i % 10 == 3) fields.push_back(" SKIPPED");
    fields.push_back(std::to_string(i));
  }
  std::size_t asked = 0;
  std::vector<std::string> taken;
  takeEntries(
      [&]() -> const std::string* { return asked < fields.size() ? &fields[asked++] : nullptr; },
      [&](const std::string& entry) { taken.push_back(entry); });
  ASSERT_EQ(taken.size(), kListEntries);
  EXPECT_EQ(taken.front(), "0");
  EXPECT_EQ(taken.back(), std::to_string(kListEntries - 1));
  EXPECT_EQ(fields[asked - 1], taken.back());

  // A short list ends with its data.
  fields = {"A", " B", "", "C"};
  asked = 0;
  taken.clear();
  takeEntries(
      [&]() -> const std::string* { return asked < fields.size() ? &fields[asked++] : nullptr; },
      [&](const std::string& entry) { taken.push_back(entry); });
  EXPECT_EQ(taken, (std::vector<std::string>{"A", "", "C"}));
}

}  // namespace
}  // namespace tv::launch

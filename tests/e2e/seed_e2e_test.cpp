#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> entriesOf(const std::string& list) {
  std::vector<std::string> entries;
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = list.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "every line ends in CR LF: " << list;
      break;
    }
    entries.push_back(list.substr(start, end - start));
    start = end + 2;
  }
  return entries;
}

std::string upper(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

// On this machine's own desktop data, with a display named (nothing is started): the first
// tv x.pdf on a fresh prefix lists the PDF programs the machine has, then the template's.
TEST(SeedEndToEnd, APdfOnThisMachinesDataListsItsPdfPrograms) {
  TempFolder temp;
  const fs::path prefix = temp.path() / "prefix";
  const fs::path home = prefix / "drive_c" / "Tavelorn";
  const std::map<std::string, std::string> environment = {{"TAVELORN_PREFIX", prefix.string()},
                                                          {"DISPLAY", ":99"},
                                                          {"LANG", "C.UTF-8"},
                                                          {"LC_ALL", "C.UTF-8"}};
  ASSERT_EQ(runProcess({program("tv").string()}, environment).status, 2);
  const std::vector<std::string> templateEntries = entriesOf(readFile(home / "TD.DAT"));
  ASSERT_FALSE(fs::exists(home / "PDF.DAT"));

  TmuxSession session("cd '" + temp.path().string() + "' && '" + program("tv").string() +
                          "' x.pdf; echo \"E2E-END $?\"; exec sleep 600",
                      environment);
  SeenScreen seen;
  ASSERT_TRUE(session.waitFor(
      [](const SeenScreen& s) {
        return s.row(1).find(" Tovrendalquishbury") != std::string::npos &&
               s.row(6).find("Into:") != std::string::npos;
      },
      20s, &seen))
      << seen.text();
  const std::vector<std::string> entries = entriesOf(readFile(home / "PDF.DAT"));
  ASSERT_FALSE(entries.empty());
  EXPECT_NE(
      upper(session.screen().row(10)).find(upper(entries[0].substr(1, entries[0].size() - 2))),
      std::string::npos)
      << "the list shows the first entry:\n"
      << session.screen().text();

  // What the machine offers comes first, then the template: once the first template entry is
  // listed, every entry after it is the template's, in the template's order, each once.
  const auto inTemplate = [&](const std::string& entry) {
    return std::find(templateEntries.begin(), templateEntries.end(), entry) !=
           templateEntries.end();
  };
  const auto firstFromTemplate = std::find_if(entries.begin(), entries.end(), inTemplate);
  const std::vector<std::string> found(entries.begin(), firstFromTemplate);
  const std::vector<std::string> rest(firstFromTemplate, entries.end());
  std::cout << "PDF programs found on this machine:";
  for (const std::string& entry : found) std::cout << " " << entry;
  std::cout << (found.empty() ? " none found" : "") << "\n";
  auto inOrder = templateEntries.begin();
  for (const std::string& entry : rest) {
    const auto at = std::find(inOrder, templateEntries.end(), entry);
    EXPECT_NE(at, templateEntries.end()) << entry << " comes after the template, or twice";
    if (at != templateEntries.end()) inOrder = at + 1;
  }
  // mupdf, when installed with its mailcap line, is found by it (its desktop entry is NoDisplay).
  if (fs::exists("/usr/bin/mupdf") &&
      readFile("/etc/mailcap").find("application/pdf; mupdf %s") != std::string::npos) {
    EXPECT_NE(std::find(found.begin(), found.end(), "\"Z:\\usr\\bin\\mupdf\""), found.end());
  }

  session.keys({"Escape"});
  ASSERT_TRUE(session.waitForText("E2E-END 0", &seen)) << seen.text();
}

}  // namespace
}  // namespace tv::e2e

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/home.h"
#include "launch/batch_form.h"
#include "tmux_session.h"

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBaseBatch = launch::baseForm();

class TvPrefix : public ::testing::Test {
 protected:
  ProcessResult tv(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {program("tv").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv, {{"TAVELORN_PREFIX", prefix_.string()}});
  }
  TempFolder temp_;
  fs::path prefix_ = temp_.path() / "prefix";
  fs::path home_ = prefix_ / "drive_c" / "Tavelorn";
};

TEST_F(TvPrefix, FirstUseMakesThePrefixAndSaysSoOnce) {
  // Without a file the prefix is made all the same; the usage goes to stderr, status 2.
  ProcessResult first = tv({});
  EXPECT_EQ(first.status, 2) << first.output;
  EXPECT_EQ(first.output.rfind("tv: created the Tavelorn prefix in " + prefix_.string() + "\n", 0),
            0u)
      << first.output;
  EXPECT_NE(first.output.find("usage: tv [PROGRAM] FILE"), std::string::npos) << first.output;

  EXPECT_EQ(fs::read_symlink(prefix_ / "dosdevices" / "c:"), "../drive_c");
  EXPECT_EQ(fs::read_symlink(prefix_ / "dosdevices" / "z:"), "/");
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch);
  EXPECT_EQ(readFile(home_ / "TV.Bat").size(), 88u);
  EXPECT_EQ(fs::canonical(home_ / "TvChoose.EXE"), fs::canonical(program("tvchoose")));
  EXPECT_EQ(fs::canonical(prefix_ / "drive_c" / "COMMAND.COM"), fs::canonical(program("tvshell")));

  // Every template entry is a quoted DOS path of a program that is really there.
  const std::string list = readFile(home_ / "TD.DAT");
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = list.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF: " << list;
    const std::string line = list.substr(start, end - start);
    ASSERT_GE(line.size(), 5u) << line;
    EXPECT_EQ(line.front(), '"');
    EXPECT_EQ(line.back(), '"');
    std::string host = line.substr(3, line.size() - 4);  // "Z:\usr\bin\nano" -> /usr/bin/nano
    EXPECT_EQ(line.substr(1, 2), "Z:") << line;
    for (char& c : host) c = c == '\\' ? '/' : c;
    EXPECT_TRUE(fs::exists(host)) << line;
    start = end + 2;
  }

  ProcessResult second = tv({});
  EXPECT_EQ(second.output.find("created"), std::string::npos) << second.output;
}

TEST_F(TvPrefix, TheUsersFilesStayAndOnlyOurLinksAreMended) {
  ASSERT_EQ(tv({}).status, 2);
  writeFile(home_ / "TD.DAT", "\"C:\\MINE\\ED.EXE\"\r\n");
  // A link to a tvchoose of an older build elsewhere is ours: it follows this build.
  fs::remove(home_ / "TvChoose.EXE");
  fs::create_symlink(temp_.path() / "old-build" / "tvchoose", home_ / "TvChoose.EXE");
  // COMMAND.COM made the user's own program: left alone.
  fs::remove(prefix_ / "drive_c" / "COMMAND.COM");
  writeFile(prefix_ / "drive_c" / "COMMAND.COM", "mine");
  fs::remove(home_ / "TV.Bat");

  ProcessResult run = tv({});
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_EQ(readFile(home_ / "TD.DAT"), "\"C:\\MINE\\ED.EXE\"\r\n");
  EXPECT_EQ(fs::canonical(home_ / "TvChoose.EXE"), fs::canonical(program("tvchoose")));
  EXPECT_EQ(readFile(prefix_ / "drive_c" / "COMMAND.COM"), "mine");
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch) << "a missing launch batch is made again";
}

TEST_F(TvPrefix, ArgumentsThatCannotBeDosWordsAreRefused) {
  ASSERT_EQ(tv({}).status, 2);
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // A host path of any spelling has a DOS name; a DOS path passes as written, so it must not
  // cut the launch line.
  const Case cases[] = {
      {{"a", "b", "c"}, "too many arguments"},
      {{""}, "an empty argument names no file"},
      {{"C:\\LETTER.TXT\n@ECHO"}, "holds a control character"},
  };
  for (const auto& c : cases) {
    writeFile(home_ / "TV.Bat", kBaseBatch);
    ProcessResult run = tv(c.arguments);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.output.find("tv: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("TvChoose.EXE"), std::string::npos) << "nothing ran: " << run.output;
  }
}

TEST_F(TvPrefix, WithoutATerminalTheChooserLeavesTheBatchInItsBaseForm) {
  ASSERT_EQ(tv({}).status, 2);
  writeFile(home_ / "TV.Bat", kBaseBatch.substr(0, 76) + "@C:\r\n@CD\\UTIL\r\n@EDIT OLD.TXT\r\n" +
                                  kBaseBatch.substr(76));
  ProcessResult run = runProcess({program("tvchoose").string(), "LETTER.TXT"},
                                 {{"TAVELORN_PREFIX", prefix_.string()}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "tvchoose needs a terminal\n");
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch);
}

}  // namespace
}  // namespace tv::e2e

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;

// A run with standard input, output and error none of them a terminal, the two outputs apart.
struct ScriptRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Every file under `folder` with its bytes (a link by its target), to tell that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[name] = readFile(entry.path());
    } else {
      files[name] = "folder";
    }
  }
  return files;
}

// The DOS path of a host path whose names DOS words carry as they are.
std::string dosPathOf(const fs::path& host) {
  std::string dos = "Z:" + host.string();
  for (char& c : dos) c = c == '/' ? '\\' : c;
  return dos;
}

// A private home whose desktop data knows one type, *.tvq, with one program for it (e2e_say),
// a prefix made by a first run, and a runtime folder of its own.
class WithoutChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path data = temp_.path() / "home" / ".local" / "share";
    fs::create_directories(data / "mime");
    fs::create_directories(data / "applications");
    fs::create_directories(temp_.path() / "runtime");
    fs::permissions(temp_.path() / "runtime", fs::perms::owner_all);
    fs::create_directories(docs_);
    writeFile(data / "mime" / "globs2", "50:application/x-tavelorn-test:*.tvq\n");
    writeFile(data / "applications" / "say.desktop",
              "[Desktop Entry]\nType=Application\nName=Say\nTerminal=true\nExec=" +
                  program("e2e_say").string() + " %f\nMimeType=application/x-tavelorn-test;\n");
    environment_ = withoutDesktopData({{"TAVELORN_PREFIX", prefix_.string()},
                                       {"HOME", (temp_.path() / "home").string()},
                                       {"XDG_RUNTIME_DIR", (temp_.path() / "runtime").string()},
                                       {"XDG_DATA_HOME", data.string()},
                                       {"LANG", "C.UTF-8"},
                                       {"LC_ALL", "C.UTF-8"}},
                                      temp_.path() / "nothing");
    const ProcessResult made = runProcess({program("tv").string()}, environment_);
    ASSERT_EQ(made.status, 2) << made.output;
    writeFile(docs_ / "notes.tvq", "some notes\n");
  }

  ScriptRun run(const std::vector<std::string>& arguments,
                std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> environment = environment_;
    environment.merge(extra);
    const fs::path out = temp_.path() / "out";
    const fs::path err = temp_.path() / "err";
    std::vector<std::string> argv = {
        "/bin/sh", "-c",
        "cd \"$0\" && exec \"$@\" >'" + out.string() + "' 2>'" + err.string() + "'", docs_.string(),
        program("tv").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProcessResult result = runProcess(argv, environment);
    return {result.status, readFile(out), readFile(err)};
  }

  fs::path list() const { return prefix_ / "drive_c" / "Tavelorn" / "TVQ.DAT"; }
  fs::path templateList() const { return prefix_ / "drive_c" / "Tavelorn" / "TD.DAT"; }

  // The template's entries as host commands, as --list prints them: "Z:\usr\bin\vim" is
  // /usr/bin/vim.
  std::string templateCommands() const {
    std::string commands;
    const std::string entries = readFile(templateList());
    for (std::size_t start = 0; start < entries.size();) {
      const std::size_t end = entries.find("\r\n", start);
      std::string entry = entries.substr(start + 1, end - start - 2);
      EXPECT_TRUE(entry.starts_with("Z:\\")) << entry;
      entry = entry.substr(2);
      for (char& c : entry) c = c == '\\' ? '/' : c;
      commands += entry + "\n";
      start = end + 2;
    }
    return commands;
  }

  TempFolder temp_;
  fs::path prefix_ = temp_.path() / "prefix";
  fs::path docs_ = temp_.path() / "docs";
  std::map<std::string, std::string> environment_;
};

// A new extension: the list is shown as it would be seeded (the desktop's program, then the
// template's), and not a file is written.
TEST_F(WithoutChooser, ListShowsANewListAsItWouldBeSeededAndWritesNothing) {
  const std::map<std::string, std::string> before = snapshot(temp_.path());
  const ScriptRun listed = run({"--list", "notes.tvq"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, program("e2e_say").string() + "\n" + templateCommands());
  EXPECT_EQ(listed.err, "");
  std::map<std::string, std::string> after = snapshot(temp_.path());
  after.erase("out");
  after.erase("err");
  EXPECT_EQ(after, before);
  EXPECT_FALSE(fs::exists(list()));
}

// An existing list is printed in its order, each entry's words after its program's host path,
// its empty entries left out, and the list is left as it was.
TEST_F(WithoutChooser, ListPrintsAnExistingListInOrder) {
  const std::string bytes =
      "\"Z:\\usr\\bin\\less -N\"\r\n\"\"\r\n\"C:\\Tavelorn\\TvChoose.EXE\"\r\n";
  writeFile(list(), bytes);
  const ScriptRun listed = run({"--list", "--", "notes.tvq"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "/usr/bin/less -N\n" +
                            (prefix_ / "drive_c" / "Tavelorn" / "TvChoose.EXE").string() + "\n");
  EXPECT_EQ(readFile(list()), bytes);
}

// The first entry of a new list runs on the file: the list is seeded and saved, the program's
// output is all that stdout carries, and its status is tv's.
TEST_F(WithoutChooser, FirstRunsTheFirstEntryOfANewListAndReturnsItsStatus) {
  const ScriptRun first = run({"--first", "notes.tvq"}, {{"E2E_STATUS", "7"}});
  EXPECT_EQ(first.status, 7) << first.err;
  EXPECT_EQ(first.out, "e2e_say\n" + (docs_ / "notes.tvq").string() + "\n");
  const std::string saved = readFile(list());
  EXPECT_EQ(saved.substr(0, saved.find("\r\n")), "\"" + dosPathOf(program("e2e_say")) + "\"")
      << "the seeded list, saved; its first entry the desktop's program";

  // The run's own batch went with the run.
  EXPECT_TRUE(fs::is_empty(temp_.path() / "runtime" / "tavelorn"));
}

// PROGRAM is added to the list as tv PROGRAM FILE adds it, and runs.
TEST_F(WithoutChooser, FirstWithAProgramAddsItAndRunsIt) {
  const fs::path bin = temp_.path() / "bin";
  fs::create_directories(bin);
  fs::create_symlink(program("e2e_say"), bin / "other");
  const ScriptRun first = run({"-1", (bin / "other").string(), "notes.tvq"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "other\n" + (docs_ / "notes.tvq").string() + "\n");
  const ScriptRun listed = run({"--list", "notes.tvq"});
  EXPECT_EQ(listed.out, program("e2e_say").string() + "\n" + templateCommands() +
                            (bin / "other").string() + "\n");
}

// A list with no program first: said on stderr, status 1, nothing run, nothing on stdout.
TEST_F(WithoutChooser, FirstOnAnEmptyListSaysSoAndFails) {
  writeFile(list(), "");
  const ScriptRun first = run({"--first", "notes.tvq"});
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.out, "");
  EXPECT_NE(first.err.find("C:\\Tavelorn\\TVQ.DAT has no program to run first"), std::string::npos)
      << first.err;
  EXPECT_EQ(readFile(list()), "");
}

// A list that is a folder is refused, as the chooser refuses it, and nothing is printed.
TEST_F(WithoutChooser, ListRefusesAListThatIsNoFile) {
  fs::create_directories(list());
  const ScriptRun listed = run({"--list", "notes.tvq"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.out, "");
  EXPECT_NE(listed.err.find("C:\\Tavelorn\\TVQ.DAT: "), std::string::npos) << listed.err;
}

TEST_F(WithoutChooser, ListTakesOneFileAndGoesNotWithFirst) {
  EXPECT_EQ(run({"--list", "cat", "notes.tvq"}).status, 2);
  EXPECT_EQ(run({"--first", "--list", "notes.tvq"}).status, 2);
  EXPECT_FALSE(fs::exists(list()));
}

}  // namespace
}  // namespace tv::e2e

namespace tv::e2e {
namespace {

// As tvshell's: on standard output, without a terminal and without making the prefix.
TEST(ChooserProgram, HelpAndVersionNeedNoTerminalAndNoPrefix) {
  TempFolder temp;
  const fs::path noPrefix = temp.path() / "no-prefix";
  const std::map<std::string, std::string> environment = {{"TAVELORN_PREFIX", noPrefix.string()}};
  for (const char* option : {"--help", "-h"}) {
    const ProcessResult help = runProcess({program("tvchoose").string(), option}, environment);
    EXPECT_EQ(help.status, 0) << option << ": " << help.output;
    EXPECT_TRUE(help.output.starts_with("usage: tvchoose [PROGRAM] FILE\n")) << help.output;
    for (const std::string& part :
         {std::string("--version"), noPrefix.string(), std::string("See man tv.\n")}) {
      EXPECT_NE(help.output.find(part), std::string::npos) << option << " lacks " << part;
    }
  }
  const ProcessResult version =
      runProcess({program("tvchoose").string(), "--version"}, environment);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "tvchoose (Tavelorn) 1.0.0\n");
  EXPECT_FALSE(fs::exists(noPrefix));
}

}  // namespace
}  // namespace tv::e2e

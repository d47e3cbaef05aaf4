#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/drives.h"
#include "host/home.h"
#include "host/host_names.h"
#include "host/text.h"
#include "launch/batch_form.h"
#include "support/temp_folder.h"
#include "tmux_session.h"

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBaseBatch = launch::baseForm();

// A word for /bin/sh that stands for `text` exactly.
std::string quoted(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

void makeExecutable(const fs::path& path, const std::string& text) {
  writeFile(path, text);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A prefix made by tv's first run. Each extension's list holds one stand-in editor named after
// it (C:\UTIL\EDTXT for TXT.DAT), so what the program records tells which list was used; the
// template names one that no list holds.
class Names : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = temp_.path() / "prefix";
    record_ = temp_.path() / "record.txt";
    docs_ = temp_.path() / "docs";
    ProcessResult first = runProcess({program("tv").string()}, environment());
    ASSERT_EQ(first.status, 2) << first.output;
    home_ = prefix_ / "drive_c" / "Tavelorn";
    util_ = prefix_ / "drive_c" / "UTIL";
    fs::create_directories(util_);
    fs::create_directories(docs_);
    for (const char* name : {"EDTXT", "EDDOCX", "EDBAT", "TEMPLATE"}) {
      fs::create_symlink(program("e2e_recorder"), util_ / name);
    }
    for (const char* extension : {"TXT", "DOCX"}) {
      writeFile(home_ / (std::string(extension) + ".DAT"),
                "\"C:\\UTIL\\ED" + std::string(extension) + "\"\r\n");
    }
    // A batch program: the target reaches it twice, through the Call line.
    writeFile(util_ / "RUN.BAT", "@EDBAT %1\r\n");
    writeFile(home_ / "MD.DAT", "\"C:\\UTIL\\RUN.BAT\"\r\n");
    writeFile(home_ / "TD.DAT", "\"C:\\UTIL\\TEMPLATE\"\r\n");
  }

  std::map<std::string, std::string> environment() const {
    return withoutDesktopData({{"TAVELORN_PREFIX", prefix_.string()},
                               {"E2E_RECORD", record_.string()},
                               {"E2E_CREATE", "1"},
                               {"LANG", "C.UTF-8"},
                               {"LC_ALL", "C.UTF-8"}},
                              temp_.path() / "no-desktop-data");
  }

  // Runs tv in a fresh 80x25 terminal; the pane notes the terminal modes before and after.
  void start(const std::vector<std::string>& arguments, const fs::path& folder) {
    const std::string modes = quoted((temp_.path() / "stty").string());
    std::string command =
        pathFirst_.empty() ? "" : "PATH=" + quoted(pathFirst_.string()) + ":$PATH; ";
    command += "cd " + quoted(folder.string()) + " && stty -a > " + modes + ".before && " +
               quoted(program("tv").string());
    for (const std::string& argument : arguments) command += " " + quoted(argument);
    command += "; echo \"E2E-END $?\"; stty -a > " + modes + ".after; exec sleep 600";
    session_ = std::make_unique<TmuxSession>(command, environment());
  }

  // The chooser is up once its list is drawn.
  bool waitForChooser(const std::string& firstEntry, SeenScreen& seen) {
    return session_->waitFor(
        [&](const SeenScreen& s) {
          return s.row(1).find(" Tovrendalquishbury") != std::string::npos &&
                 s.row(10).find(firstEntry) != std::string::npos;
        },
        20s, &seen);
  }

  // The status tv ended with, as the pane printed it; -1 when it did not end.
  int endStatus(SeenScreen& seen) {
    if (!session_->waitForText("E2E-END", &seen)) return -1;
    for (const auto& row : seen.rows) {
      std::string text;
      for (const SeenCell& cell : row) text += cell.glyph;
      const std::size_t at = text.find("E2E-END ");
      if (at != std::string::npos) return std::stoi(text.substr(at + 8));
    }
    return -1;
  }

  // Opens `argument` from `folder` with Ok on the first entry; what the program recorded.
  std::string openWithOk(const std::vector<std::string>& arguments, const fs::path& folder,
                         const std::string& firstEntry, int& status, SeenScreen& seen) {
    std::error_code ignored;
    fs::remove(record_, ignored);
    start(arguments, folder);
    if (!waitForChooser(firstEntry, seen)) {
      status = -2;
      return "";
    }
    session_->type("o");
    status = endStatus(seen);
    return fs::exists(record_) ? readFile(record_) : "";
  }

  std::vector<std::string> homeLists() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(home_)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 4 && name.substr(name.size() - 4) == ".DAT") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder temp_;
  fs::path prefix_, record_, docs_, home_, util_;
  fs::path pathFirst_;  // a folder put before the others on PATH
  std::unique_ptr<TmuxSession> session_;
};

TEST_F(Names, EveryFileReachesTheProgramAsItsExactHostPathWithItsExtensionsList) {
  fs::create_directories(docs_ / "dir with spaces");
  // Paths of 200 characters: one long name, and folders a DOS word carries whose names the
  // launch line cannot hold.
  const fs::path longName =
      docs_ / (std::string(200 - (docs_.string().size() + 1 + 4), 'L') + ".txt");
  ASSERT_EQ(longName.string().size(), 200u);
  const std::string longFolder(60, 'f');
  const fs::path deep = docs_ / (longFolder + "1") / (longFolder + "2");
  fs::create_directories(deep);
  const fs::path deepFile =
      deep / (std::string(200 - (deep.string().size() + 1 + 4), 'd') + ".txt");
  ASSERT_EQ(deepFile.string().size(), 200u);
  // A target of 80 characters for the batch program, whose Call line holds it twice.
  const fs::path eighty = docs_ / (std::string(80 - (docs_.string().size() + 1 + 3), 'n') + ".md");
  ASSERT_EQ(eighty.string().size(), 80u);

  struct Case {
    std::string argument;  // as typed in the docs folder
    fs::path host;         // what the program must get
    std::string editor;    // the list it must come from
  };
  const Case cases[] = {
      {"My Report.docx", docs_ / "My Report.docx", "EDDOCX"},
      {"caf\xC3\xA9.txt", docs_ / "caf\xC3\xA9.txt", "EDTXT"},
      {"dup.txt", docs_ / "dup.txt", "EDTXT"},
      {"DUP.TXT", docs_ / "DUP.TXT", "EDTXT"},
      {"100%.txt", docs_ / "100%.txt", "EDTXT"},
      {"my%20notes.txt", docs_ / "my%20notes.txt", "EDTXT"},
      {"dir with spaces/file.txt", docs_ / "dir with spaces" / "file.txt", "EDTXT"},
      {longName.filename().string(), longName, "EDTXT"},
      {deepFile.string(), deepFile, "EDTXT"},
      {"notes[1].txt", docs_ / "notes[1].txt", "EDTXT"},
      {"c++ primer.txt", docs_ / "c++ primer.txt", "EDTXT"},
      {"a*b?c|d.txt", docs_ / "a*b?c|d.txt", "EDTXT"},
      {"./brandnew.txt", docs_ / "brandnew.txt", "EDTXT"},
      {eighty.filename().string(), eighty, "EDBAT"},
      // A DOS path passes as written and is found without regard to case.
      {"C:\\TEXT\\LETTER.TXT", prefix_ / "drive_c" / "TEXT" / "letter.txt", "EDTXT"},
  };
  fs::create_directories(prefix_ / "drive_c" / "TEXT");
  for (const Case& c : cases) {
    if (c.host.filename() != "brandnew.txt") writeFile(c.host, "x");
  }
  for (const Case& c : cases) {
    SeenScreen seen;
    int status = 0;
    const std::string recorded = openWithOk(
        {c.argument}, docs_, c.editor == "EDBAT" ? "RUN.BAT" : "C:\\UTIL\\ED", status, seen);
    ASSERT_NE(status, -2) << c.argument << ": the chooser did not come up:\n" << seen.text();
    EXPECT_EQ(status, 0) << c.argument << "\n" << seen.text();
    EXPECT_EQ(recorded.substr(0, recorded.find("tail=")),
              "program=" + c.editor + "\ncwd=" + util_.string() + "\narg=" + c.host.string() + "\n")
        << c.argument << "\n"
        << seen.text();
    EXPECT_EQ(recorded.find("hostnames="), std::string::npos)
        << "the launched program does not see the map: " << recorded;
    EXPECT_EQ(readFile(home_ / "TV.Bat").find("TEMPLATE"), std::string::npos) << c.argument;
  }
  // The new file is made where the user stood, in the spelling typed, and nowhere else.
  EXPECT_TRUE(fs::exists(docs_ / "brandnew.txt"));
  for (const fs::path& folder : {docs_, util_}) {
    EXPECT_FALSE(fs::exists(folder / "BRANDNEW.TXT")) << folder;
  }
  EXPECT_EQ(homeLists(), (std::vector<std::string>{"DOCX.DAT", "MD.DAT", "TD.DAT", "TXT.DAT"}));
}

TEST_F(Names, ProgramsAreFoundAsAShellFindsThemAndBuiltInNamesTakeTheirAliases) {
  writeFile(docs_ / "notes.txt", "x");
  // A program of the user's named like the interpreter's ECHO.
  fs::create_symlink(program("e2e_recorder"), docs_ / "echo");
  struct Case {
    std::vector<std::string> arguments;
    std::string into;  // what the Into field shows
    std::string recordedProgram;
  };
  const std::string docsDos = host::upperCased(host::Drives(prefix_).toDos(docs_));
  const Case cases[] = {
      {{"./echo", "notes.txt"}, docsDos + "\\" + host::dosAlias("echo"), "echo"},
      {{"echo", "notes.txt"}, docsDos + "\\" + host::dosAlias("echo"), "echo"},
      {{"C:\\UTIL\\EDDOCX", "notes.txt"}, "C:\\UTIL\\EDDOCX", "EDDOCX"},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    fs::remove(record_, ignored);
    start(c.arguments, docs_);
    SeenScreen seen;
    ASSERT_TRUE(session_->waitFor(
        [&](const SeenScreen& s) { return s.row(6).find("Into: " + c.into) != std::string::npos; },
        20s, &seen))
        << seen.text();
    session_->type("o");
    EXPECT_EQ(endStatus(seen), 0) << seen.text();
    const std::string recorded = fs::exists(record_) ? readFile(record_) : "";
    EXPECT_EQ(recorded.substr(0, recorded.find("cwd=")), "program=" + c.recordedProgram + "\n")
        << recorded;
    EXPECT_NE(recorded.find("arg=" + (docs_ / "notes.txt").string() + "\n"), std::string::npos)
        << recorded;
  }
  // A bare name is looked up on PATH.
  start({"nl", "notes.txt"}, docs_);
  SeenScreen seen;
  EXPECT_TRUE(session_->waitFor(
      [](const SeenScreen& s) {
        return s.row(6).find("Into: Z:\\USR\\BIN\\NL") != std::string::npos;
      },
      20s, &seen))
      << seen.text();
  session_->keys({"Escape"});
  EXPECT_EQ(endStatus(seen), 0) << seen.text();
}

TEST_F(Names, AHostProgramStartsWhereTheUserStoodAndOneOnCInItsFolder) {
  writeFile(docs_ / "notes.txt", "x");
  pathFirst_ = temp_.path() / "bin";
  fs::create_directories(pathFirst_);
  const std::string script = "#!/bin/sh\npwd -P > \"$E2E_RECORD\"\n";
  makeExecutable(pathFirst_ / "whereami", script);
  makeExecutable(util_ / "WHEREAMI", script);
  struct Case {
    std::string program;
    std::string into;  // what the Into field ends with
    fs::path folder;   // where it must start
  };
  const Case cases[] = {
      {"whereami", "\\BIN\\WHEREAMI", docs_},
      {"C:\\UTIL\\WHEREAMI", "C:\\UTIL\\WHEREAMI", util_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::error_code ignored;
    fs::remove(record_, ignored);
    start({c.program, "notes.txt"}, docs_);
    SeenScreen seen;
    ASSERT_TRUE(session_->waitFor(
        [&](const SeenScreen& s) { return s.row(6).find(c.into) != std::string::npos; }, 20s,
        &seen))
        << seen.text();
    session_->type("o");
    EXPECT_EQ(endStatus(seen), 0) << seen.text();
    EXPECT_EQ(fs::exists(record_) ? readFile(record_) : "",
              fs::canonical(c.folder).string() + "\n");
  }
}

TEST_F(Names, TvEndsWithTheStatusOfWhatItLaunched) {
  writeFile(docs_ / "notes.txt", "x");
  makeExecutable(util_ / "EXIT3", "#!/bin/sh\nexit 3\n");
  struct Case {
    std::string list;
    std::vector<std::string> keys;
    int status;
    std::string why;
  };
  const Case cases[] = {
      {"\"C:\\UTIL\\EXIT3\"\r\n", {"o"}, 3, "the program's own status"},
      {"\"C:\\UTIL\\EXIT3\"\r\n", {"Escape"}, 0, "Esc launches nothing"},
      {"\"C:\\UTIL\\EXIT3\"\r\n", {"c"}, 0, "Cancel launches nothing"},
  };
  for (const Case& c : cases) {
    writeFile(home_ / "TXT.DAT", c.list);
    start({"notes.txt"}, docs_);
    SeenScreen seen;
    ASSERT_TRUE(waitForChooser("C:\\UTIL\\EXIT3", seen)) << seen.text();
    for (const std::string& key : c.keys) {
      if (key.size() == 1) {
        session_->type(key);
      } else {
        session_->keys({key});
      }
    }
    EXPECT_EQ(endStatus(seen), c.status) << c.why << "\n" << seen.text();
  }

  // A launch line the interpreter would refuse (tv cannot foresee a program typed in the New
  // box) ends the run through the fatal stop: status 1, the list saved, the batch in its base
  // form.
  writeFile(home_ / "TXT.DAT", "\"C:\\UTIL\\EXIT3\"\r\n");
  start({"notes.txt"}, docs_);
  SeenScreen seen;
  ASSERT_TRUE(waitForChooser("C:\\UTIL\\EXIT3", seen)) << seen.text();
  session_->type("n");
  const std::string longProgram = "C:\\UTIL\\P" + std::string(118, 'X');
  session_->type(longProgram);
  session_->keys({"Enter"});
  ASSERT_TRUE(session_->waitForText("Hit any key to return to system", &seen)) << seen.text();
  EXPECT_TRUE(seen.contains("Bad file name in module TVCHOOSE")) << seen.text();
  int status = -1;
  for (int attempt = 0; attempt < 20 && status == -1; ++attempt) {
    session_->type("Q");
    if (session_->waitFor([](const SeenScreen& s) { return s.contains("E2E-END"); }, 1s, &seen)) {
      status = endStatus(seen);
    }
  }
  EXPECT_EQ(status, 1) << seen.text();
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch);
  EXPECT_EQ(readFile(home_ / "TXT.DAT"), "\"C:\\UTIL\\EXIT3\"\r\n\"" + longProgram + "\"\r\n");
}

TEST_F(Names, AProgramThatLeavesTheTerminalRawGetsItSetBackByTv) {
  writeFile(docs_ / "notes.txt", "x");
  makeExecutable(
      util_ / "RAW",
      "#!/bin/sh\nstty raw -echo\nprintf '\\033[?1049h\\033[?1000h\\033[?25l'\nexit 5\n");
  writeFile(home_ / "TXT.DAT", "\"C:\\UTIL\\RAW\"\r\n");
  SeenScreen seen;
  int status = 0;
  openWithOk({"notes.txt"}, docs_, "C:\\UTIL\\RAW", status, seen);
  EXPECT_EQ(status, 5) << seen.text();
  EXPECT_TRUE(seen.contains("ended with status 5")) << seen.text();
  EXPECT_EQ(session_->paneFormat("#{alternate_on}"), "0");
  EXPECT_EQ(session_->paneFormat("#{mouse_any_flag}#{mouse_button_flag}"), "00");
  EXPECT_EQ(session_->paneFormat("#{cursor_flag}"), "1");
  const fs::path after = temp_.path() / "stty.after";
  ASSERT_TRUE(session_->waitFor(
      [&](const SeenScreen&) { return fs::exists(after) && !readFile(after).empty(); }, 20s,
      &seen));
  EXPECT_EQ(readFile(after), readFile(temp_.path() / "stty.before"));
}

TEST_F(Names, ABatchThatCannotBeReplacedRunsNothing) {
  writeFile(docs_ / "notes.txt", "x");
  // Something in the way that no rename replaces (a folder stops even root).
  fs::remove(home_ / "TV.Bat");
  fs::create_directories(home_ / "TV.Bat" / "kept");
  start({"notes.txt"}, docs_);
  SeenScreen seen;
  EXPECT_EQ(endStatus(seen), 1) << seen.text();
  EXPECT_TRUE(seen.contains("cannot put the launch batch in its base form")) << seen.text();
  EXPECT_FALSE(seen.contains("TvChoose.EXE")) << seen.text();
  EXPECT_TRUE(fs::is_directory(home_ / "TV.Bat" / "kept"));
  EXPECT_EQ(homeLists(), (std::vector<std::string>{"DOCX.DAT", "MD.DAT", "TD.DAT", "TXT.DAT"}));
}

TEST_F(Names, AProgramThatCannotBeStartedMakesTvFail) {
  // The interpreter says so with its status once it reports a failed command.
  const ProcessResult probe =
      runProcess({program("tvshell").string(), "/C", "C:\\NO\\SUCH\\PROGRAM"}, environment());
  if (probe.status == 0) GTEST_SKIP() << "this interpreter does not report a failed command yet";
  writeFile(docs_ / "notes.txt", "x");
  writeFile(home_ / "TXT.DAT", "\"C:\\UTIL\\NOSUCH\"\r\n");
  SeenScreen seen;
  int status = 0;
  const std::string recorded = openWithOk({"notes.txt"}, docs_, "C:\\UTIL\\NOSUCH", status, seen);
  EXPECT_NE(status, 0) << seen.text();
  EXPECT_NE(status, -1) << seen.text();
  EXPECT_TRUE(seen.contains("Bad command or file name")) << seen.text();
}

TEST_F(Names, TvPutsAnyOtherFormOfTheBatchInItsBaseFormBeforeItRuns) {
  writeFile(docs_ / "notes.txt", "x");
  const std::string forms[] = {
      kBaseBatch.substr(0, launch::kResumeOffset),  // cut by a run that never ended
      kBaseBatch.substr(0, 76) + "@C:\r\n@CD\\UTIL\r\n@EDDOCX C:\\OLD.TXT\r\n" +
          kBaseBatch.substr(76),  // an earlier Ok's lines
      kBaseBatch.substr(0, 30),   // torn
  };
  for (const std::string& form : forms) {
    writeFile(home_ / "TV.Bat", form);
    std::error_code ignored;
    fs::remove(record_, ignored);
    start({"notes.txt"}, docs_);
    SeenScreen seen;
    ASSERT_TRUE(waitForChooser("C:\\UTIL\\EDTXT", seen)) << seen.text();
    session_->keys({"Escape"});
    EXPECT_EQ(endStatus(seen), 0) << seen.text();
    EXPECT_FALSE(fs::exists(record_)) << "nothing stale ran";
    EXPECT_EQ(readFile(home_ / "TV.Bat"), kBaseBatch);
  }
}

// tv's options and refusals need no terminal; none of them makes a list.
class TvCommand : public ::testing::Test {
 protected:
  ProcessResult tv(const std::vector<std::string>& arguments,
                   const std::string& searchPath = "/usr/bin:/bin") const {
    std::vector<std::string> argv = {program("tv").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv, {{"TAVELORN_PREFIX", prefix_.string()}, {"PATH", searchPath}});
  }
  TempFolder temp_;
  fs::path prefix_ = temp_.path() / "prefix";
  fs::path home_ = prefix_ / "drive_c" / "Tavelorn";
};

TEST_F(TvCommand, HelpAndVersionNeedNeitherThePrefixNorATerminal) {
  for (const char* option : {"--help", "-h"}) {
    const ProcessResult run = tv({option, "ignored.txt"});
    EXPECT_EQ(run.status, 0) << run.output;
    for (const std::string& part :
         {std::string("usage: tv [PROGRAM] FILE"), std::string("Enter or O runs"),
          std::string("Esc cancels"), prefix_.string(), std::string("C:\\Tavelorn\\EXT.DAT"),
          std::string("See man tv.")}) {
      EXPECT_NE(run.output.find(part), std::string::npos) << option << " lacks " << part;
    }
  }
  const ProcessResult version = tv({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "tv (Tavelorn) 1.0.0\n");
  EXPECT_FALSE(fs::exists(prefix_)) << "no prefix for help or the version";
}

TEST_F(TvCommand, UsageErrorsAndRefusalsSayWhyWithTheirStatus) {
  ASSERT_EQ(tv({}).status, 2);
  fs::create_directories(temp_.path() / "deep");
  fs::path tooDeep = temp_.path() / "deep";
  while (tooDeep.string().size() < 130) tooDeep /= "a";  // no alias is shorter than "a"
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{}, 2, "tv: no FILE to open\nusage: tv [PROGRAM] FILE\n"},
      {{"-x"}, 2, "tv: unknown option -x\nusage: tv [PROGRAM] FILE\n"},
      {{"--frobnicate", "a.txt"}, 2, "tv: unknown option --frobnicate\n"},
      {{"-"}, 2, "tv: unknown option -\n"},
      {{"a", "b", "c"}, 2, "tv: too many arguments\nusage: tv [PROGRAM] FILE\n"},
      {{"nosuchprogram-tv", "a.txt"}, 1, "tv: nosuchprogram-tv: no such program on PATH\n"},
      {{"./nosuch", "a.txt"}, 1, "tv: ./nosuch: no such program\n"},
      // Too deep for aliases: it gets a drive of its own and goes on to need the terminal.
      {{(tooDeep / "x.txt").string()}, 1, "tv: needs a terminal"},
      // No alias is shorter than an extension that no launch line can hold.
      {{"x." + std::string(125, 'e')},
       1,
       "tv: the file name \"x." + std::string(125, 'e') + "\" is too long for a launch line"},
      {{"a.txt"}, 1, "tv: needs a terminal on its standard input and output for the chooser\n"},
      {{"--", "-a.txt"}, 1, "tv: needs a terminal"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = tv(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("TvChoose.EXE"), std::string::npos) << "nothing ran: " << run.output;
  }
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(home_)) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"TD.DAT", "TV.Bat", "TvChoose.EXE"}))
      << "no list file was made";
}

}  // namespace
}  // namespace tv::e2e

namespace tv::e2e {
namespace {

// The interpreter finds files by their aliases wherever it takes a DOS path, and hands a word of
// tv's map over as the host path behind it.
TEST(NamesInTheInterpreter, AliasesWorkWhereverADosPathIsTakenAndTheMapWinsForArguments) {
  TempFolder temp;
  const fs::path prefix = temp.path() / "prefix";
  tv::testing::makePrefix(prefix);
  const fs::path driveC = prefix / "drive_c";
  fs::create_directories(driveC / "My Docs");
  fs::create_directories(driveC / "My Tools");
  writeFile(driveC / "My Docs" / "Report 2026.txt", "the report\n");
  fs::create_symlink(program("e2e_recorder"), driveC / "My Tools" / "rec");
  const std::string docs = "C:\\" + host::dosAlias("My Docs");
  const std::string report = docs + "\\" + host::dosAlias("Report 2026.txt");
  const std::string rec = "C:\\" + host::dosAlias("My Tools") + "\\REC";
  const fs::path record = temp.path() / "record.txt";
  const std::string typed = (temp.path() / "brandnew.txt").string();
  const std::map<std::string, std::string> environment = {
      {"TAVELORN_PREFIX", prefix.string()},
      {"E2E_RECORD", record.string()},
      {"TAVELORN_HOSTNAMES",
       host::encodeHostNames({{"Z:\\x\\brandnew.txt", typed}, {"C:\\A B", "/never/used"}})}};
  auto shell = [&](const std::string& line) {
    return runProcess({program("tvshell").string(), "/C", line}, environment);
  };

  EXPECT_EQ(shell("IF EXIST " + report + " ECHO found").output, "found\r\n");
  EXPECT_EQ(shell("IF NOT EXIST " + docs + "\\NOSUCH~000000.TXT ECHO missing").output,
            "missing\r\n");
  const ProcessResult copied = shell("COPY " + report + " C:\\COPY.TXT");
  EXPECT_NE(copied.output.find("1 file(s) copied"), std::string::npos) << copied.output;
  EXPECT_EQ(readFile(driveC / "COPY.TXT"), "the report\n");

  // Program lookup by alias; an argument by alias, and one from the map, spelled as typed.
  const ProcessResult ran = shell(rec + " " + report + " Z:\\X\\BRANDNEW.TXT");
  EXPECT_EQ(ran.status, 0) << ran.output;
  const std::string recorded = readFile(record);
  EXPECT_EQ(recorded.substr(0, recorded.find("tail=")),
            // Started outside every drive, the interpreter stands in C:\.
            "program=rec\ncwd=" + driveC.string() + "\narg=" +
                (driveC / "My Docs" / "Report 2026.txt").string() + "\narg=" + typed + "\n")
      << recorded;
  EXPECT_EQ(recorded.find("hostnames="), std::string::npos) << recorded;
}

}  // namespace
}  // namespace tv::e2e

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/drives.h"
#include "shell/posix_environment.h"
#include "support/temp_folder.h"

extern char** environ;

namespace tv::shell {
namespace {

namespace fs = std::filesystem;

const fs::path kBin = TV_BIN_DIR;

struct Finished {
  std::string output;  // stdout and stderr together
  int exitCode = -1;
  long peakKilobytes = 0;  // the most memory the program held (its peak resident set)
};

// How the program is started beyond its arguments and variables.
struct Limits {
  std::optional<rlim_t> fileSize;  // the largest file it may write, in bytes
  bool stdoutOnly = false;         // stderr goes to /dev/null, so the output is stdout's
};

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> result;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    result.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return result;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program to its end with a generous deadline, so that a hanging interpreter fails the
// test instead of stopping the suite. `variables` are set on top of this environment, with
// COMSPEC and TAVELORN_CMDTAIL dropped unless given.
std::optional<Finished> runProgram(const fs::path& program, const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& variables,
                                   const fs::path& directory, const Limits& limits = {}) {
  std::vector<std::string> argStrings{program.string()};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string name(text.substr(0, text.find('=')));
    if (name == "COMSPEC" || name == "TAVELORN_CMDTAIL" || variables.count(name) != 0) continue;
    envStrings.emplace_back(text);
  }
  for (const auto& [name, value] : variables) envStrings.push_back(name + "=" + value);
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::dup2(out[1], 1);
    if (limits.stdoutOnly) {
      ::dup2(::open("/dev/null", O_WRONLY | O_CLOEXEC), 2);
    } else {
      ::dup2(out[1], 2);
    }
    if (limits.fileSize) {
      // Past the limit a write fails with EFBIG, as on a full disk.
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit small{};
      small.rlim_cur = small.rlim_max = *limits.fileSize;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    if (::chdir(directory.c_str()) == 0) ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  Finished finished;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd fd{out[0], POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    finished.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  if (timedOut) ::kill(child, SIGKILL);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (timedOut) return std::nullopt;
  finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  finished.peakKilobytes = usage.ru_maxrss;
  return finished;
}

class LaunchRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"tvshell", "shell_rewriter", "shell_recorder"}) {
      ASSERT_TRUE(fs::exists(kBin / name)) << "build " << name << " first";
    }
    root_ = tv::testing::makeTempFolder("tvshell-road");
    prefix_ = root_ / "prefix";
    c_ = prefix_ / "drive_c";
    d_ = prefix_ / "drive_d";
    fs::create_directories(prefix_ / "dosdevices");
    fs::create_directories(c_ / "Tavelorn");
    fs::create_directories(c_ / "TEXT");
    fs::create_directories(d_ / "X");
    fs::create_directory_symlink("../drive_c", prefix_ / "dosdevices" / "c:");
    fs::create_directory_symlink("../drive_d", prefix_ / "dosdevices" / "d:");
    fs::create_symlink(kBin / "tvshell", c_ / "COMMAND.COM");
    fs::create_symlink(kBin / "shell_rewriter", c_ / "Tavelorn" / "TvChoose.EXE");
    fs::create_symlink(kBin / "shell_recorder", d_ / "X" / "EDIT");
    std::ofstream(c_ / "TEXT" / "LETTER.TXT") << "letter\r\n";
    std::ofstream(d_ / "X" / "CONV.BAT", std::ios::binary) << "@ECHO conv %1 %2\r\n@EDIT %1\r\n";
    std::ofstream(c_ / "Tavelorn" / "TV.Bat", std::ios::binary) << kBase << kBaseEnd;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::optional<Finished> tvshell(const std::vector<std::string>& args,
                                  std::map<std::string, std::string> variables = {},
                                  const Limits& limits = {}) {
    variables["TAVELORN_PREFIX"] = prefix_.string();
    variables["SHELL_RECORD_FILE"] = (root_ / "record.txt").string();
    variables["SHELL_REWRITE_BATCH"] = (c_ / "Tavelorn" / "TV.Bat").string();
    variables["SHELL_REWRITE_KEEP"] = "60";
    variables["SHELL_REWRITE_APPEND"] = (root_ / "append.txt").string();
    return runProgram(kBin / "tvshell", args, variables, root_, limits);
  }

  static constexpr const char* kBase =
      "@C:\r\n@IF %1.==. GoTo End\r\n@CD\\Tavelorn\r\nTvChoose.EXE %1 %2\r\n";
  static constexpr const char* kBaseEnd = "@echo.\r\n@echo.\r\n:End\r\n@CD\\\r\n";

  fs::path root_, prefix_, c_, d_;
};

TEST_F(LaunchRoadTest, TheBatchGoesOnInTheFileTheChooserRewrote) {
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string appended;  // what the stand-in chooser writes after the first 60 bytes
    std::vector<std::string> output;
    std::string record;
  };
  const std::string letter = (c_ / "TEXT" / "LETTER.TXT").string();
  const std::string x = (d_ / "X").string();
  const std::string edit = (d_ / "X" / "EDIT").string();
  const std::vector<Case> cases = {
      {"Ok",
       {"C:\\Tavelorn\\TV.Bat", "C:\\TEXT\\LETTER.TXT"},
       "@echo.\r\n@echo.\r\n@D:\r\n@CD\\X\r\n@EDIT C:\\TEXT\\LETTER.TXT\r\n"
       "@Call CONV.BAT LETTER.TXT LETTER\r\n@CD\r\n:End\r\n@CD\\\r\n@CD\r\n",
       {"", "C:\\TAVELORN>TvChoose.EXE C:\\TEXT\\LETTER.TXT ", "", "", "conv LETTER.TXT LETTER",
        "D:\\X", "D:\\"},
       "REWRITER " + letter +
           " TAIL [ C:\\TEXT\\LETTER.TXT ]\n"
           "PROGRAM " +
           edit + "\nARG " + letter + "\nCWD " + x +
           "\nTAIL [ C:\\TEXT\\LETTER.TXT]\nCOMSPEC C:\\COMMAND.COM\nEND\n"
           "PROGRAM " +
           edit + "\nARG LETTER.TXT\nCWD " + x +
           "\nTAIL [ LETTER.TXT]\nCOMSPEC C:\\COMMAND.COM\nEND\n"},
      {"Cancel",
       {"C:\\Tavelorn\\TV.Bat", "LETTER.TXT"},
       kBaseEnd,
       {"", "C:\\TAVELORN>TvChoose.EXE LETTER.TXT ", "", ""},
       "REWRITER LETTER.TXT TAIL [ LETTER.TXT ]\n"},
      {"No file", {"C:\\Tavelorn\\TV.Bat"}, "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(c_ / "Tavelorn" / "TV.Bat", std::ios::binary | std::ios::trunc)
        << kBase << kBaseEnd;
    std::ofstream(root_ / "append.txt", std::ios::binary | std::ios::trunc) << c.appended;
    fs::remove(root_ / "record.txt");
    std::vector<std::string> arguments{"/C"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const std::optional<Finished> finished = tvshell(arguments);
    ASSERT_TRUE(finished.has_value()) << "tvshell did not end in time";
    EXPECT_EQ(lines(finished->output), c.output) << finished->output;
    // The stand-in chooser ran once: nothing before the resume position ran twice.
    EXPECT_EQ(slurp(root_ / "record.txt"), c.record);
    EXPECT_EQ(finished->exitCode, 0);
  }
}

TEST_F(LaunchRoadTest, CommandLineAndUsage) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> cmdTail;
    std::vector<std::string> output;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {{"/C", "ECHO", "a", "b"}, std::nullopt, {"a b"}, 0},
      {{"/c", "ECHO", "a", "b"}, "/C ECHO a   b\r", {"a   b"}, 0},
      {{"/C", "ECHO", "a"}, " LETTER.TXT", {"a"}, 0},
      // Started outside every drive: C:\ is current.
      {{"/C", "CD"}, std::nullopt, {"C:\\"}, 0},
      // A command that fails with a message makes the status 1.
      {{"/C", "NOSUCH"}, std::nullopt, {"Bad command or file name"}, 1},
      {{"/C", "D:\\X\\EDIT"}, std::nullopt, {}, 7},
      // Found, but the host cannot run it.
      {{"/C", "D:\\X\\NOTE"}, std::nullopt, {"Path/File access error"}, 1},
      {{"/C", "D:\\X\\TEXT.EXE"}, std::nullopt, {"Bad command or file name"}, 1},
  };
  std::ofstream(d_ / "X" / "NOTE.EXE") << "not a program\n";
  std::ofstream(d_ / "X" / "TEXT.EXE") << "not a program either\n";
  fs::permissions(d_ / "X" / "TEXT.EXE", fs::perms::owner_all);
  for (const Case& c : cases) {
    std::map<std::string, std::string> variables{{"SHELL_RECORD_EXIT", "7"}};
    if (c.cmdTail) variables["TAVELORN_CMDTAIL"] = *c.cmdTail;
    const std::optional<Finished> finished = tvshell(c.arguments, variables);
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(lines(finished->output), c.output) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(finished->exitCode, c.exitCode) << ::testing::PrintToString(c.arguments);
  }
  const std::optional<Finished> bare = tvshell({});
  ASSERT_TRUE(bare.has_value());
  EXPECT_NE(bare->output.find("Usage: tvshell /C LINE"), std::string::npos);
  EXPECT_EQ(bare->exitCode, 0);
  const std::optional<Finished> wrong = tvshell({"/X"});
  ASSERT_TRUE(wrong.has_value());
  EXPECT_NE(wrong->output.find("Usage: tvshell /C LINE"), std::string::npos);
  EXPECT_EQ(wrong->exitCode, 1);
}

TEST_F(LaunchRoadTest, HelpAndVersionGoToStdoutWithoutAPrefix) {
  const fs::path noPrefix = root_ / "no-prefix";
  const std::map<std::string, std::string> variables{{"TAVELORN_PREFIX", noPrefix.string()}};
  Limits stdoutOnly;
  stdoutOnly.stdoutOnly = true;
  for (const char* option : {"--help", "-h"}) {
    const std::optional<Finished> help =
        runProgram(kBin / "tvshell", {option, "/C", "ECHO"}, variables, root_, stdoutOnly);
    ASSERT_TRUE(help.has_value());
    EXPECT_EQ(help->exitCode, 0) << option;
    for (const std::string& part :
         {std::string("usage: tvshell /C LINE\n"), std::string("--version"), noPrefix.string(),
          std::string("See man tvshell.")}) {
      EXPECT_NE(help->output.find(part), std::string::npos) << option << " lacks " << part;
    }
  }
  const std::optional<Finished> version =
      runProgram(kBin / "tvshell", {"--version"}, variables, root_, stdoutOnly);
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->exitCode, 0);
  EXPECT_EQ(version->output, "tvshell (Tavelorn) 1.0.0\n");
  EXPECT_FALSE(fs::exists(noPrefix));
  // After /C the words are the line's.
  const std::optional<Finished> echoed = tvshell({"/C", "ECHO", "--help"});
  ASSERT_TRUE(echoed.has_value());
  EXPECT_EQ(lines(echoed->output), std::vector<std::string>{"--help"});
}

TEST_F(LaunchRoadTest, ComspecIsTheInterpretersOwnDosPath) {
  fs::create_directories(d_ / "BIN");
  const fs::path self = d_ / "BIN" / "tvshell";
  host::Drives drives(prefix_);
  EXPECT_EQ(interpreterDosPath(drives, self), "C:\\COMMAND.COM");
  fs::remove(c_ / "COMMAND.COM");
  EXPECT_EQ(interpreterDosPath(drives, self), "D:\\BIN\\tvshell");
  EXPECT_EQ(interpreterDosPath(drives, "/nowhere/tvshell"), "/nowhere/tvshell");
}

TEST_F(LaunchRoadTest, ComCommandSlashCRunsABatchByItsDosPath) {
  std::ofstream(c_ / "X.BAT", std::ios::binary) << "@echo hello %1 %2\r\n";
  struct Case {
    std::string line;  // what the outer interpreter carries out
    std::vector<std::string> output;
  };
  const std::vector<Case> cases = {
      {"C:\\COMMAND.COM /C C:\\X.BAT one", {"hello one "}},
      {"C:\\COMMAND.COM /C \\X.BAT one", {"hello one "}},
      {"C:\\COMMAND.COM /C X.BAT one", {"hello one "}},
      {"COMMAND /C c:\\x.bat one two", {"hello one two"}},
      // A DOS path among the arguments reaches the batch as the DOS path it is.
      {"C:\\COMMAND.COM /C C:\\X.BAT C:\\TEXT\\LETTER.TXT  two",
       {"hello C:\\TEXT\\LETTER.TXT two"}},
  };
  for (const Case& c : cases) {
    const std::optional<Finished> finished = tvshell({"/C", c.line});
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(lines(finished->output), c.output) << c.line;
    EXPECT_EQ(finished->exitCode, 0) << c.line;
  }
}

// The interpreter that the first one starts stands where the batch changed to, yet a host
// program under it starts where the first one was started; the program is not told so itself.
TEST_F(LaunchRoadTest, ANestedInterpreterStartsHostProgramsWhereTheFirstWasStarted) {
  fs::create_directory_symlink("/", prefix_ / "dosdevices" / "z:");
  const std::string recorder = host::Drives(prefix_).toDos(kBin / "shell_recorder");
  ASSERT_EQ(recorder.substr(0, 3), "Z:\\");
  std::ofstream(c_ / "Tavelorn" / "NEST.BAT", std::ios::binary)
      << "@C:\r\n@CD\\Tavelorn\r\n@C:\\COMMAND.COM /C " << recorder << "\r\n@" << recorder
      << "\r\n";
  fs::create_directories(root_ / "user");
  const std::optional<Finished> finished =
      runProgram(kBin / "tvshell", {"/C", "C:\\Tavelorn\\NEST.BAT"},
                 {{"TAVELORN_PREFIX", prefix_.string()},
                  {"SHELL_RECORD_FILE", (root_ / "record.txt").string()}},
                 root_ / "user");
  ASSERT_TRUE(finished.has_value());
  EXPECT_EQ(finished->exitCode, 0) << finished->output;
  std::ifstream in(root_ / "record.txt");
  const std::string record{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string cwd = "CWD " + (root_ / "user").string() + "\n";
  // Once under the nested interpreter, once under the first.
  const std::size_t first = record.find(cwd);
  ASSERT_NE(first, std::string::npos) << record;
  EXPECT_NE(record.find(cwd, first + 1), std::string::npos) << record;
  EXPECT_EQ(record.find("START "), std::string::npos) << record;
}

TEST_F(LaunchRoadTest, ExitStatusOfABatch) {
  struct Case {
    std::string batch;
    int exitCode;
  };
  // EDIT stands for a program that exits 7.
  const std::vector<Case> cases = {
      {"@ECHO nothing started\r\n", 0},
      {"@D:\\X\\EDIT\r\n@ECHO fine\r\n", 7},
      {"@D:\\X\\EDIT\r\n@NOSUCH\r\n@ECHO goes on\r\n", 1},
      {"@NOSUCH\r\n@D:\\X\\EDIT\r\n", 7},
      {"@D:\\X\\EDIT\r\n@CD \\NOWHERE\r\n", 1},
      {"@D:\\X\\EDIT\r\n@Q:\r\n", 1},
  };
  for (const Case& c : cases) {
    std::ofstream(c_ / "S.BAT", std::ios::binary | std::ios::trunc) << c.batch;
    const std::optional<Finished> finished =
        tvshell({"/C", "C:\\S.BAT"}, {{"SHELL_RECORD_EXIT", "7"}});
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->exitCode, c.exitCode) << c.batch << finished->output;
  }
}

// Writes `length` bytes of `c` without holding them, so that this process stays small.
void writeLongLine(std::ofstream& out, std::size_t length, char c) {
  const std::string block(64 * 1024, c);
  for (std::size_t left = length; left > 0;) {
    const std::size_t n = std::min(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

TEST_F(LaunchRoadTest, HostileBatchesEndWithAMessageInBoundedMemory) {
  {
    std::ofstream(c_ / "REC.BAT", std::ios::binary) << "@CALL C:\\REC.BAT\r\n";
    for (const auto& [name, length] : {std::pair{"LONG1.BAT", std::size_t{1} << 20},
                                       std::pair{"LONG16.BAT", std::size_t{16} << 20}}) {
      std::ofstream out(c_ / name, std::ios::binary);
      out << "@ECHO ";
      writeLongLine(out, length, 'x');
      out << "\r\n@ECHO after\r\n";
    }
    std::ofstream big(c_ / "BIG.TXT", std::ios::binary);
    writeLongLine(big, 1 << 20, 'b');
  }
  struct Case {
    std::string line;
    std::optional<rlim_t> fileSize;
    std::vector<std::string> output;
  };
  const std::vector<Case> cases = {
      {"C:\\REC.BAT", std::nullopt, {"Batch files nested too deeply"}},
      {"C:\\LONG1.BAT",
       std::nullopt,
       {"Command line too long (more than 124 characters)", "after"}},
      {"C:\\LONG16.BAT",
       std::nullopt,
       {"Command line too long (more than 124 characters)", "after"}},
      {"COPY C:\\BIG.TXT C:\\COPY.TXT", 100'000, {"Disk full", "        0 file(s) copied"}},
  };
  // What the interpreter holds for a line that does nothing, measured the same way.
  const std::optional<Finished> small = tvshell({"/C", "REM"});
  ASSERT_TRUE(small.has_value());
  for (const Case& c : cases) {
    const std::optional<Finished> finished = tvshell({"/C", c.line}, {}, {c.fileSize});
    ASSERT_TRUE(finished.has_value()) << c.line << " did not end in time";
    EXPECT_EQ(lines(finished->output), c.output) << c.line;
    EXPECT_EQ(finished->exitCode, 1) << c.line;
    // A few pages more than doing nothing: no level, line or file is held whole.
    EXPECT_LE(finished->peakKilobytes, small->peakKilobytes + 2048)
        << c.line << ": " << finished->peakKilobytes << " KB against " << small->peakKilobytes
        << " KB";
  }
  EXPECT_FALSE(fs::exists(c_ / "COPY.TXT"));
}

TEST_F(LaunchRoadTest, ABatchRewrittenByANestedRunEndsThere) {
  // The program launched from the rewritten batch stands for an editor in which the user ran
  // `tv` again: NESTED writes TV.Bat anew, as that run's chooser would.
  const fs::path batch = c_ / "Tavelorn" / "TV.Bat";
  const std::string okLines =
      "@echo.\r\n@D:\\X\\NESTED\r\n@ECHO outer goes on\r\n:End\r\n@CD\\\r\n";
  struct Case {
    std::string name;
    std::string nestedWrites;  // empty: NESTED leaves TV.Bat alone
    std::vector<std::string> output;
  };
  const std::vector<Case> cases = {
      {"untouched", "", {"", "C:\\TAVELORN>TvChoose.EXE LETTER.TXT ", "", "outer goes on"}},
      // The same bytes up to where the outer batch stands, new ones after it.
      {"rewritten after the position",
       std::string(kBase) + "@echo.\r\n@D:\\X\\NESTED\r\n@ECHO new lines\r\n",
       {"", "C:\\TAVELORN>TvChoose.EXE LETTER.TXT ", "", "new lines"}},
      // Another run's launch lines: the outer batch reads none of them.
      {"another run's launch",
       std::string(kBase) + "@echo.\r\n@echo.\r\n@ECHO inner launch line\r\n:End\r\n@CD\\\r\n",
       {"", "C:\\TAVELORN>TvChoose.EXE LETTER.TXT ", ""}},
      {"the base form",
       std::string(kBase) + kBaseEnd,
       {"", "C:\\TAVELORN>TvChoose.EXE LETTER.TXT ", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(batch, std::ios::binary | std::ios::trunc) << kBase << kBaseEnd;
    std::ofstream(root_ / "append.txt", std::ios::binary | std::ios::trunc) << okLines;
    std::ofstream(root_ / "nested.txt", std::ios::binary | std::ios::trunc) << c.nestedWrites;
    {
      std::ofstream script(d_ / "X" / "NESTED", std::ios::trunc);
      script << "#!/bin/sh\n";
      if (!c.nestedWrites.empty()) {
        script << "cp '" << (root_ / "nested.txt").string() << "' '" << batch.string()
               << ".nested' && mv '" << batch.string() << ".nested' '" << batch.string() << "'\n";
      }
    }
    fs::permissions(d_ / "X" / "NESTED", fs::perms::owner_all);
    const std::optional<Finished> finished = tvshell({"/C", "C:\\Tavelorn\\TV.Bat LETTER.TXT"});
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(lines(finished->output), c.output) << finished->output;
  }
}

}  // namespace
}  // namespace tv::shell

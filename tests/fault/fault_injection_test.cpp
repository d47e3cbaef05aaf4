// The chooser ended at every call through which its start-up, save and exit change files, run
// through the real launch batch by the interpreter, which then resumes the batch as it would
// after any death. Also a full disk and a home folder that takes no new file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/home.h"
#include "launch/batch_form.h"
#include "os/temporary_file.h"

extern char** environ;

namespace tv {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string quotedLines(const std::vector<std::string>& entries) {
  std::string bytes;
  for (const std::string& entry : entries) bytes += "\"" + entry + "\"\r\n";
  return bytes;
}

const std::string kBase = launch::baseForm();
const std::string kHead = kBase.substr(0, launch::kResumeOffset);
// What an earlier Ok left: an interpreter resuming into it would launch again.
const std::string kStale = kHead + "@ECHO STALE-LAUNCH\r\n" + kBase.substr(kHead.size());

struct Outcome {
  int status = 0;
  std::string output;
};

// What a child wrote to the pipe whose reading end is `output`, until it closed it, and how the
// child ended.
Outcome outcomeOf(pid_t child, int output) {
  Outcome outcome;
  char block[4096];
  for (ssize_t got; (got = ::read(output, block, sizeof block)) > 0;) {
    outcome.output.append(block, static_cast<std::size_t>(got));
  }
  ::close(output);
  int status = 0;
  ::waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tv-fault-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
    driveC_ = root_ / "drive_c";
    home_ = driveC_ / "Tavelorn";
    fs::create_directories(root_ / "dosdevices");
    fs::create_directories(home_);
    fs::create_directories(driveC_ / "BIN");
    fs::create_directory_symlink("../drive_c", root_ / "dosdevices" / "c:");
    fs::create_symlink(fs::path(TV_BIN_DIR) / "tvshell", driveC_ / "COMMAND.COM");
    fs::create_symlink(TV_HEADLESS_CHOOSER, home_ / "TvChoose.EXE");
    writeFile(driveC_ / "BIN" / "NEW.BAT", "@ECHO NEW-LAUNCH %1\r\n");
    writeFile(home_ / "TD.DAT", quotedLines({"C:\\DOS\\EDIT.COM"}));
    // A long list: its unread rest (past entry 99) is copied file to file on every save.
    for (int i = 1; i <= 120; ++i) oldEntries_.push_back("C:\\OLD\\P" + std::to_string(i) + ".EXE");
    oldList_ = quotedLines(oldEntries_);
  }
  void TearDown() override {
    ::chmod(home_.c_str(), 0755);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The launch road as `tv` takes it: the interpreter runs TV.Bat, whose chooser line starts the
  // headless chooser, and reads on after it however it ended.
  Outcome run(const std::string& line, const std::vector<std::string>& extraEnvironment,
              const std::function<void()>& inChild = nullptr) const {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {-1, "no pipe"};
    std::vector<std::string> environment;
    std::string asanOptions = "verify_asan_link_order=0";  // the shim is preloaded before it
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (text.starts_with("ASAN_OPTIONS=")) {
        asanOptions += ":" + text.substr(text.find('=') + 1);
        continue;
      }
      if (text.starts_with("TAVELORN_") || text.starts_with("COMSPEC=") ||
          text.starts_with("LD_PRELOAD=") || text.starts_with("TV_")) {
        continue;
      }
      environment.push_back(text);
    }
    environment.push_back("TAVELORN_PREFIX=" + root_.string());
    environment.push_back("COMSPEC=C:\\COMMAND.COM");
    environment.push_back("ASAN_OPTIONS=" + asanOptions);
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    const std::string shell = (fs::path(TV_BIN_DIR) / "tvshell").string();
    std::vector<std::string> arguments = {shell, "/C", line};
    std::vector<char*> argv;
    for (std::string& text : arguments) argv.push_back(text.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(pipeFds[1], 1);
      ::dup2(pipeFds[1], 2);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      if (::chdir(driveC_.c_str()) != 0) ::_exit(126);
      if (inChild) inChild();
      ::execve(shell.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    return outcomeOf(child, pipeFds[0]);
  }

  Outcome run_(const std::string& line, const std::vector<std::string>& extraEnvironment) const {
    return run(line, extraEnvironment);
  }

  // The run-batch probe on this prefix, its output kept; `extraEnvironment` on top of this
  // process's.
  Outcome probe(const std::vector<std::string>& extraEnvironment) const {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {-1, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(pipeFds[1], 1);
      ::dup2(pipeFds[1], 2);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      ::setenv("TAVELORN_PREFIX", root_.c_str(), 1);
      ::unsetenv("TAVELORN_BATCH");
      // The shim is preloaded before the sanitizer's runtime in a sanitized build.
      const char* asan = std::getenv("ASAN_OPTIONS");
      const std::string asanOptions = std::string("verify_asan_link_order=0") +
                                      (asan != nullptr ? std::string(":") + asan : "");
      ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
      for (const std::string& entry : extraEnvironment) ::putenv(const_cast<char*>(entry.c_str()));
      ::execl(TV_RUN_BATCH_PROBE, TV_RUN_BATCH_PROBE, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    return outcomeOf(child, pipeFds[0]);
  }

  Outcome runFaulted(long at, int signalNumber, const fs::path& report) const {
    return run(kLine, {"TV_TEST_KEYS=Enter", "LD_PRELOAD=" + std::string(TV_FAULT_SHIM),
                       "TV_FAULT_PROGRAM=headless_chooser", "TV_FAULT_AT=" + std::to_string(at),
                       "TV_FAULT_SIGNAL=" + std::to_string(signalNumber),
                       "TV_FAULT_REPORT=" + report.string()});
  }

  void resetFiles(const std::string& batch) const {
    writeFile(home_ / "TXT.DAT", oldList_);
    writeFile(home_ / "TV.Bat", batch);
  }

  // As runFaulted, with another run saving the list while the chooser waits for its first key.
  Outcome runFaultedBesideAnotherRun(long at, int signalNumber, const fs::path& report,
                                     const fs::path& otherRunsList) const {
    return run(kLine, {"TV_TEST_KEYS=Enter", "LD_PRELOAD=" + std::string(TV_FAULT_SHIM),
                       "TV_FAULT_PROGRAM=headless_chooser", "TV_FAULT_AT=" + std::to_string(at),
                       "TV_FAULT_SIGNAL=" + std::to_string(signalNumber),
                       "TV_FAULT_REPORT=" + report.string(),
                       "TV_TEST_OTHER_SAVE=" + otherRunsList.string(),
                       "TV_TEST_OTHER_SAVE_TO=" + (home_ / "TXT.DAT").string()});
  }

  // A list after a save that added the command line's program: after entry 99, before the rest.
  static std::string newListOf(const std::vector<std::string>& loaded) {
    std::vector<std::string> entries(loaded.begin(), loaded.begin() + 99);
    entries.push_back("C:\\BIN\\NEW.BAT");
    entries.insert(entries.end(), loaded.begin() + 99, loaded.end());
    return quotedLines(entries);
  }

  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(home_)) {
      const std::string name = entry.path().filename().string();
      if (os::isTemporaryName(name)) found.push_back(name);
    }
    return found;
  }

  static inline const std::string kLine = "C:\\Tavelorn\\TV.Bat C:\\BIN\\NEW.BAT LETTER.TXT";

  fs::path root_, driveC_, home_;
  std::vector<std::string> oldEntries_;
  std::string oldList_;
};

TEST_F(FaultInjection, AnEndAtAnyCallLeavesNothingStaleNothingTornAndNoLitter) {
  resetFiles(kStale);
  const fs::path report = root_ / "count.txt";
  const Outcome clean = runFaulted(0, SIGKILL, report);
  ASSERT_NE(clean.output.find("NEW-LAUNCH LETTER.TXT"), std::string::npos) << clean.output;
  ASSERT_EQ(clean.output.find("STALE-LAUNCH"), std::string::npos) << clean.output;
  const std::string newList = readFile(home_ / "TXT.DAT");
  const std::string newBatch = readFile(home_ / "TV.Bat");
  // The program from the command line joins the list after entry 99, before the unread rest.
  std::vector<std::string> entries(oldEntries_.begin(), oldEntries_.begin() + 99);
  entries.push_back("C:\\BIN\\NEW.BAT");
  entries.insert(entries.end(), oldEntries_.begin() + 99, oldEntries_.end());
  ASSERT_EQ(newList, quotedLines(entries));
  ASSERT_NE(newBatch.find("@Call NEW.BAT LETTER.TXT"), std::string::npos) << newBatch;
  const long calls = std::stol(readFile(report));
  ASSERT_GT(calls, 10);
  RecordProperty("calls", static_cast<int>(calls));

  for (const int signalNumber : {SIGKILL, SIGTERM}) {
    int endedWithNewList = 0;
    int endedWithHead = 0;
    // Until start-up has cut the batch, the earlier run's lines are there to be resumed into:
    // that is why `tv` puts the base form back before it starts the batch. The cut is the first
    // thing the chooser changes, so only its own open and ftruncate come before it.
    long cutAt = 0;
    for (long at = 1; at <= calls; ++at) {
      resetFiles(kStale);
      runFaulted(at, signalNumber, root_ / "unused.txt");
      if (readFile(home_ / "TV.Bat") != kStale) {
        cutAt = at;
        break;
      }
    }
    EXPECT_GE(cutAt, 1);
    EXPECT_LE(cutAt, 3) << "the batch was cut late";
    for (long at = cutAt; at <= calls; ++at) {
      resetFiles(kStale);
      const Outcome outcome = runFaulted(at, signalNumber, root_ / "unused.txt");
      const std::string what =
          "signal " + std::to_string(signalNumber) + " at call " + std::to_string(at);
      const std::string list = readFile(home_ / "TXT.DAT");
      const std::string batch = readFile(home_ / "TV.Bat");
      EXPECT_TRUE(list == oldList_ || list == newList) << what << ": torn list";
      EXPECT_TRUE(batch == kStale || batch == newBatch || batch == kHead || batch == kBase)
          << what << ": torn batch\n"
          << batch;
      EXPECT_EQ(outcome.output.find("STALE-LAUNCH"), std::string::npos)
          << what << ": an earlier run's program was launched\n"
          << outcome.output;
      endedWithNewList += list == newList ? 1 : 0;
      endedWithHead += batch == kHead ? 1 : 0;
      if (signalNumber == SIGTERM) {
        EXPECT_EQ(temporaries(), std::vector<std::string>{}) << what;
      } else {
        // A kill between naming the new file and renaming it leaves one name, which the next
        // start-up clears.
        EXPECT_LE(temporaries().size(), 1u) << what;
        const Outcome next = run(kLine, {"TV_TEST_KEYS=Esc"});
        EXPECT_EQ(next.output.find("STALE-LAUNCH"), std::string::npos) << what;
        EXPECT_EQ(temporaries(), std::vector<std::string>{}) << what;
      }
    }
    // The ends fell on both sides of each save.
    EXPECT_GT(endedWithNewList, 0) << signalNumber;
    EXPECT_LT(endedWithNewList, calls) << signalNumber;
    if (signalNumber == SIGKILL) {
      EXPECT_GT(endedWithHead, 0);
    }
  }
}

// As tv runs it: the chooser rewrites the run's own copy of the batch and the interpreter reads
// on in it; the prefix's TV.Bat is never touched, whatever call the end falls on.
TEST_F(FaultInjection, AnEndAtAnyCallOnTheRunsOwnBatchLeavesThePrefixsBatchAlone) {
  const fs::path run = root_ / "run-1";
  fs::create_directories(run);
  const fs::path copy = run / "TV.Bat";
  const std::string ownBatch = "TAVELORN_BATCH=" + copy.string();
  const auto reset = [&] {
    resetFiles(kBase);
    writeFile(copy, kBase);
  };
  reset();
  const fs::path report = root_ / "count.txt";
  const Outcome clean =
      run_(kLine, {"TV_TEST_KEYS=Enter", ownBatch, "LD_PRELOAD=" + std::string(TV_FAULT_SHIM),
                   "TV_FAULT_PROGRAM=headless_chooser", "TV_FAULT_AT=0",
                   "TV_FAULT_REPORT=" + report.string()});
  ASSERT_NE(clean.output.find("NEW-LAUNCH LETTER.TXT"), std::string::npos) << clean.output;
  const std::string newBatch = readFile(copy);
  ASSERT_NE(newBatch.find("@Call NEW.BAT LETTER.TXT"), std::string::npos) << newBatch;
  ASSERT_EQ(readFile(home_ / "TV.Bat"), kBase);
  const long calls = std::stol(readFile(report));
  ASSERT_GT(calls, 10);
  for (const int signalNumber : {SIGKILL, SIGTERM}) {
    for (long at = 1; at <= calls; ++at) {
      reset();
      const Outcome outcome =
          run_(kLine, {"TV_TEST_KEYS=Enter", ownBatch, "LD_PRELOAD=" + std::string(TV_FAULT_SHIM),
                       "TV_FAULT_PROGRAM=headless_chooser", "TV_FAULT_AT=" + std::to_string(at),
                       "TV_FAULT_SIGNAL=" + std::to_string(signalNumber)});
      const std::string what =
          "signal " + std::to_string(signalNumber) + " at call " + std::to_string(at);
      const std::string batch = readFile(copy);
      EXPECT_TRUE(batch == newBatch || batch == kHead || batch == kBase) << what << "\n" << batch;
      EXPECT_EQ(readFile(home_ / "TV.Bat"), kBase) << what << ": the prefix's batch";
      // A launch runs only from the run's own lines, and only once.
      const std::size_t launched = outcome.output.find("NEW-LAUNCH");
      if (launched != std::string::npos) {
        EXPECT_EQ(outcome.output.find("NEW-LAUNCH", launched + 1), std::string::npos) << what;
      }
    }
  }
}

// tv's own making and removing of the run's batch, ended at each call: a leftover is removed by
// the next start, and never the folder of a run that is still alive.
TEST_F(FaultInjection, AnEndWhileARunsBatchIsMadeOrRemovedLeavesOnlyWhatTheNextStartClears) {
  const fs::path runtime = root_ / "runtime";
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  const fs::path runs = runtime / "tavelorn";
  const auto folders = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(runs, ec)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  };
  const std::string xdg = "XDG_RUNTIME_DIR=" + runtime.string();
  const fs::path report = root_ / "probe-count.txt";
  const Outcome counted =
      probe({xdg, "LD_PRELOAD=" + std::string(TV_FAULT_SHIM), "TV_FAULT_PROGRAM=run_batch_probe",
             "TV_FAULT_AT=0", "TV_FAULT_REPORT=" + report.string()});
  ASSERT_EQ(counted.status, 0) << counted.output;
  ASSERT_EQ(folders(), std::vector<std::string>{});
  const long calls = std::stol(readFile(report));
  ASSERT_GT(calls, 2);
  for (long at = 1; at <= calls; ++at) {
    probe({xdg, "LD_PRELOAD=" + std::string(TV_FAULT_SHIM), "TV_FAULT_PROGRAM=run_batch_probe",
           "TV_FAULT_AT=" + std::to_string(at)});
    EXPECT_LE(folders().size(), 1u) << "at call " << at;
    const Outcome next = probe({xdg});
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(folders(), std::vector<std::string>{}) << "at call " << at << ": a leftover stayed";
  }
  EXPECT_EQ(readFile(home_ / "TV.Bat"), "") << "the prefix's batch is not the probe's";

  // A live run's folder stays while other runs start and end.
  int toHolder[2];
  int fromHolder[2];
  ASSERT_EQ(::pipe(toHolder), 0);
  ASSERT_EQ(::pipe(fromHolder), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::dup2(toHolder[0], 0);
    ::dup2(fromHolder[1], 1);
    for (const int fd : {toHolder[0], toHolder[1], fromHolder[0], fromHolder[1]}) ::close(fd);
    ::setenv("TAVELORN_PREFIX", root_.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::execl(TV_RUN_BATCH_PROBE, TV_RUN_BATCH_PROBE, "hold", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toHolder[0]);
  ::close(fromHolder[1]);
  std::string held;
  char c;
  while (::read(fromHolder[0], &c, 1) == 1 && c != '\n') held += c;
  ::close(fromHolder[0]);
  ASSERT_TRUE(fs::exists(held)) << held;
  EXPECT_EQ(probe({xdg}).status, 0);
  EXPECT_EQ(readFile(held), kBase) << "another start left the live run's batch alone";
  ::close(toHolder[1]);
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_EQ(folders(), std::vector<std::string>{});
}

TEST_F(FaultInjection, AFullDiskLosesNothingAndLaunchesNothingStale) {
  resetFiles(kStale);
  const Outcome outcome = run(kLine, {"TV_TEST_KEYS=Enter"}, [] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit small{};
    small.rlim_cur = small.rlim_max = 1000;  // the new list cannot be written, TV.Bat can
    ::setrlimit(RLIMIT_FSIZE, &small);
  });
  EXPECT_NE(outcome.output.find("Disk full in module TVCHOOSE"), std::string::npos)
      << outcome.output;
  EXPECT_EQ(outcome.output.find("STALE-LAUNCH"), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.output.find("NEW-LAUNCH"), std::string::npos) << outcome.output;
  EXPECT_EQ(readFile(home_ / "TXT.DAT"), oldList_);
  EXPECT_EQ(readFile(home_ / "TV.Bat"), kBase);
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(FaultInjection, AFailedTemplateCopyIsTriedAgainOnTheNextRun) {
  std::vector<std::string> programs;
  for (int i = 1; i <= 60; ++i) programs.push_back("C:\\TOOLS\\T" + std::to_string(i) + ".EXE");
  writeFile(home_ / "TD.DAT", quotedLines(programs));
  writeFile(home_ / "TV.Bat", kBase);
  const std::string line = "C:\\Tavelorn\\TV.Bat NOTES.NEW";
  const Outcome full = run(line, {"TV_TEST_KEYS=Esc"}, [] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit small{};
    small.rlim_cur = small.rlim_max = 200;  // less than the template
    ::setrlimit(RLIMIT_FSIZE, &small);
  });
  // The copy says the disk is full and takes its partial list away; the chooser then finds none.
  EXPECT_NE(full.output.find("Disk full"), std::string::npos) << full.output;
  EXPECT_NE(full.output.find("in module TVCHOOSE"), std::string::npos) << full.output;
  EXPECT_FALSE(fs::exists(home_ / "NEW.DAT")) << full.output;
  EXPECT_EQ(readFile(home_ / "TV.Bat").substr(0, kHead.size()), kHead) << full.output;
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  // Whatever the failed copy left, the next run with room lists the template's programs.
  const Outcome later = run(line, {"TV_TEST_KEYS=Esc"});
  EXPECT_EQ(readFile(home_ / "NEW.DAT"), quotedLines(programs)) << later.output;
}

TEST_F(FaultInjection,
       AHomeFolderThatTakesNoNewFileStopsOnlyWhereOneIsNeededAndLeavesNothingStale) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to drop to another user";
  struct Case {
    std::string keys;
    std::string line;
    std::string list;
    bool stops;
    std::string batch;
  };
  const Case cases[] = {
      // The list changes (a program from the command line joins it): its save cannot be made.
      // The cut needed no new file; the base form could not be written back whole.
      {"Enter", kLine, oldList_, true, kHead},
      // The list stays as it is and is not written; the batch only grows back to its base form,
      // which needs no new file either.
      {"Esc", "C:\\Tavelorn\\TV.Bat LETTER.TXT", oldList_, false, kBase},
  };
  for (const Case& c : cases) {
    ::chmod(home_.c_str(), 0755);
    writeFile(home_ / "TXT.DAT", c.list);
    writeFile(home_ / "TV.Bat", kBase);
    ::chmod((home_ / "TXT.DAT").c_str(), 0666);
    ::chmod((home_ / "TV.Bat").c_str(), 0666);
    ::chmod(home_.c_str(), 0555);
    const Outcome outcome = run(c.line, {"TV_TEST_KEYS=" + c.keys}, [] {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
    });
    EXPECT_EQ(outcome.output.find("Path/File access error in module TVCHOOSE") != std::string::npos,
              c.stops)
        << c.keys << "\n"
        << outcome.output;
    EXPECT_EQ(outcome.output.find("LAUNCH"), std::string::npos) << outcome.output;
    EXPECT_EQ(readFile(home_ / "TXT.DAT"), c.list) << c.keys;
    EXPECT_EQ(readFile(home_ / "TV.Bat"), c.batch) << c.keys;
    EXPECT_EQ(temporaries(), std::vector<std::string>{}) << c.keys;
  }
}

// A batch the chooser may not cut: in its base form the run goes on; in any other form start-up
// stops at once, and the guard puts the base form back through the folder.
TEST_F(FaultInjection, ABatchThatCannotBeCutIsHarmlessOrStopsTheStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to drop to another user";
  ::chmod(home_.c_str(), 0777);
  struct Case {
    std::string batch;
    bool startGoesOn;
  };
  for (const Case& c : {Case{kBase, true}, Case{kStale, false}}) {
    resetFiles(c.batch);
    ::chmod((home_ / "TXT.DAT").c_str(), 0666);
    ::chmod((home_ / "TV.Bat").c_str(), 0444);
    const Outcome outcome = run(kLine, {"TV_TEST_KEYS=Enter"}, [] {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
    });
    EXPECT_NE(outcome.output.find("Path/File access error in module TVCHOOSE"), std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.output.find("LAUNCH"), std::string::npos) << outcome.output;
    // The list was saved only when the start went on (the batch is written after it).
    EXPECT_EQ(readFile(home_ / "TXT.DAT") != oldList_, c.startGoesOn) << outcome.output;
    EXPECT_EQ(readFile(home_ / "TV.Bat"), kBase);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
  }
}

// Another run saves the list while this chooser is up: this run's save then locks the list,
// reads it as it now stands and applies its own change to it. Ended at any call of that, it
// leaves the other run's list or the merged one, whole, and no litter; the lock dies with it.
TEST_F(FaultInjection, AnEndAtAnyCallOfASaveOverAnotherRunsLeavesOneListWhole) {
  // The other run deleted P2: its 99th entry is P100, and the rest starts at P101.
  std::vector<std::string> otherEntries = oldEntries_;
  otherEntries.erase(otherEntries.begin() + 1);
  const std::string otherList = quotedLines(otherEntries);
  std::vector<std::string> merged(otherEntries.begin(), otherEntries.begin() + 99);
  merged.push_back("C:\\BIN\\NEW.BAT");
  merged.insert(merged.end(), otherEntries.begin() + 99, otherEntries.end());
  const std::string mergedList = quotedLines(merged);
  const fs::path made = root_ / "other-run.dat";
  // The batch as tv hands it over: this test is about the list.
  const auto reset = [&] {
    resetFiles(kBase);
    writeFile(made, otherList);
  };

  reset();
  const fs::path report = root_ / "count.txt";
  const Outcome clean = runFaultedBesideAnotherRun(0, SIGKILL, report, made);
  ASSERT_NE(clean.output.find("NEW-LAUNCH LETTER.TXT"), std::string::npos) << clean.output;
  ASSERT_EQ(readFile(home_ / "TXT.DAT"), mergedList);
  const long calls = std::stol(readFile(report));

  for (const int signalNumber : {SIGKILL, SIGTERM}) {
    int endedMerged = 0;
    int endedWithOthers = 0;
    for (long at = 1; at <= calls; ++at) {
      reset();
      runFaultedBesideAnotherRun(at, signalNumber, root_ / "unused.txt", made);
      const std::string what =
          "signal " + std::to_string(signalNumber) + " at call " + std::to_string(at);
      const std::string list = readFile(home_ / "TXT.DAT");
      // The old list only when the end came before the other run saved.
      EXPECT_TRUE(list == mergedList || list == otherList || (list == oldList_ && fs::exists(made)))
          << what << ": torn or lost list";
      endedMerged += list == mergedList ? 1 : 0;
      endedWithOthers += list == otherList ? 1 : 0;
      if (signalNumber == SIGTERM) {
        EXPECT_EQ(temporaries(), std::vector<std::string>{}) << what;
      } else {
        EXPECT_LE(temporaries().size(), 1u) << what;
      }
      // The next run's save takes the lock at once and adds its program to the list as it is.
      const Outcome next = run(kLine, {"TV_TEST_KEYS=Esc"});
      EXPECT_EQ(temporaries(), std::vector<std::string>{}) << what;
      const std::string after = readFile(home_ / "TXT.DAT");
      EXPECT_TRUE(after == mergedList || (list == oldList_ && after == newListOf(oldEntries_)))
          << what << ": the next run's save\n"
          << next.output;
    }
    // The ends fell on both sides of the save.
    EXPECT_GT(endedMerged, 0) << signalNumber;
    EXPECT_GT(endedWithOthers, 0) << signalNumber;
  }
}

}  // namespace
}  // namespace tv

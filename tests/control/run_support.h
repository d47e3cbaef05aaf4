#pragma once

// A temporary DOS world for the chooser's tests: one prefix per test process (the drive table
// is made once, on first use, from TAVELORN_PREFIX), with drive C, the home folder C:\Tavelorn
// and C:\COMMAND.COM linked to the built tvshell, so the template copy runs for real.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "host/cell_buffer.h"
#include "host/home.h"
#include "launch/batch_form.h"
#include "state/run_state.h"
#include "support/headless_device.h"
#include "support/temp_folder.h"

namespace tv::testing {

namespace fs = std::filesystem;

struct TestPrefix {
  fs::path root;
  fs::path driveC;
  fs::path home;  // C:\Tavelorn
};

// Removes the prefix when the whole test program has run (never in a death-test child, which
// ends through exit before the environments are torn down).
class PrefixCleanup : public ::testing::Environment {
 public:
  explicit PrefixCleanup(fs::path root) : root_(std::move(root)) {}
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 private:
  fs::path root_;
};

// The chooser can end the program through exit (a fatal stop, a run without a file). Outside a death-test
// child that would pass the test that was running, so end such a process with a failure.
inline const pid_t kTestProcess = ::getpid();

inline void failEarlyExit() {
  if (::getpid() == kTestProcess &&
      ::testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
    std::fputs("the program ended in the middle of a test\n", stderr);
    std::fflush(stdout);
    ::_exit(1);
  }
}

// Runs `step`, which returns where the program's main would then return, and ends the process as
// that main would: for death tests of the last steps of a run.
inline void endsAfter(void (*step)()) {
  step();
  std::exit(0);
}

inline const TestPrefix& testPrefix() {
  static const TestPrefix prefix = [] {
    const fs::path shell = fs::path(TV_BIN_DIR) / "tvshell";
    if (!fs::exists(shell)) {
      throw std::runtime_error("build the tvshell target first: " + shell.string());
    }
    std::atexit(failEarlyExit);
    TestPrefix made;
    made.root = makeTempFolder("tv-chooser");
    made.driveC = made.root / "drive_c";
    made.home = made.driveC / "Tavelorn";
    fs::create_directories(made.root / "dosdevices");
    fs::create_directories(made.home);
    fs::create_directory_symlink("../drive_c", made.root / "dosdevices" / "c:");
    fs::create_symlink(shell, made.driveC / "COMMAND.COM");
    ::setenv("TAVELORN_PREFIX", made.root.c_str(), 1);
    ::setenv("COMSPEC", "C:\\COMMAND.COM", 1);
    ::testing::AddGlobalTestEnvironment(new PrefixCleanup(made.root));
    return made;
  }();
  return prefix;
}

inline std::string readHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeHostFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lines as the chooser writes them: each ended by CR LF.
inline std::string crlfLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line + "\r\n";
  }
  return bytes;
}

// A list file holding these entries as saveList writes them.
inline std::string listFile(const std::vector<std::string>& entries) {
  std::vector<std::string> quoted;
  for (const std::string& entry : entries) {
    quoted.push_back("\"" + entry + "\"");
  }
  return crlfLines(quoted);
}

inline const std::string kBaseBatch = launch::baseForm();

// The launch batch as Ok leaves it: the six head lines, the launch lines, the two end lines.
inline std::string launchBatchWith(const std::vector<std::string>& launchLines) {
  std::vector<std::string> lines(std::begin(launch::kHeadLines), std::end(launch::kHeadLines));
  lines.insert(lines.end(), launchLines.begin(), launchLines.end());
  lines.push_back(":End");
  lines.push_back("@CD\\");
  return crlfLines(lines);
}

// An empty home folder holding only the template; a TV.Bat with stale launch lines shows
// whether a run rewrote it.
inline void freshHome(std::string_view templateBytes) {
  const TestPrefix& prefix = testPrefix();
  std::error_code ignored;
  fs::remove_all(prefix.home, ignored);
  fs::create_directories(prefix.home);
  writeHostFile(prefix.home / "TD.DAT", templateBytes);
  writeHostFile(
      prefix.home / "TV.Bat",
      crlfLines({"@C:", "@IF %1.==. GoTo End", "@CD\\Tavelorn", "TvChoose.EXE %1 %2", "@echo.",
                 "@echo.", "@C:", "@CD\\OLD", "@STALE.EXE OLD.TXT", ":End", "@CD\\"}));
}

inline std::string homeFile(std::string_view name) {
  return readHostFile(testPrefix().home / std::string(name));
}

// Standard output of a death-test child goes to this file, so the parent can read the fatal
// stop's message.
inline fs::path childOutputPath() { return testPrefix().root / "child-stdout.txt"; }

inline void sendStdoutToChildFile() {
  const int fd = ::open(childOutputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    ::dup2(fd, 1);
    ::close(fd);
  }
}

// The chooser's state at program start on a headless device (kept alive by the caller).
inline void startHeadless(host::HeadlessDevice& device) {
  testPrefix();
  resetRunState();
  attachDevice(device);
}

// The rows of the screen as a person sees them, code page 437 shown as Unicode.
inline std::string screenRows(int firstRow, int lastRow) {
  return host::screenText(screenBuffer(), firstRow, lastRow);
}

inline std::string rowText(int row) { return screenRows(row, row); }

}  // namespace tv::testing

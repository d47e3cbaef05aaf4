#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/drives.h"
#include "shell/line_reader.h"
#include "shell/shell.h"

namespace tv::shell::testing {

// A batch file held in memory, read by the same line rule as a file on disk; a program that the
// batch starts may change the text, as the chooser rewrites the batch. Like the file reader it
// reads the text anew only after a release, serving lines from a copy until then, and ends the
// batch when the bytes it has read so far are no longer at the front of the text.
class MemoryLineReader final : public LineReader {
 public:
  explicit MemoryLineReader(std::shared_ptr<std::string> text) : text_(std::move(text)) {}
  std::optional<BatchLine> read() override;
  bool seekLabel(std::string_view label) override;
  void release() override { copy_.reset(); }
  ReadEnd end() const override { return end_; }

 private:
  bool ready();

  std::shared_ptr<std::string> text_;
  std::optional<std::string> copy_;  // the text as it was at the first read after a release
  std::size_t position_ = 0;
  std::string seen_;  // the bytes read so far
  ReadEnd end_ = ReadEnd::EndOfFile;
};

// Records what the interpreter writes and starts; batch files registered in `memoryBatches` are
// read from memory, every other one from disk.
class FakeEnvironment final : public Environment {
 public:
  std::unique_ptr<LineReader> openBatch(const std::filesystem::path& hostFile) override;
  ProgramResult run(const ProgramStart& start) override;
  void write(std::string_view text) override { output += text; }
  std::filesystem::path startFolder() const override { return startedIn; }
  // The variables are the test's own, not the process's, compared as DOS compares names.
  std::optional<std::string> variable(std::string_view name) const override;
  void setVariable(std::string_view name, std::string_view value) override;
  std::vector<std::string> variables() const override;
  void waitForKey() override { ++keysWaitedFor; }
  void clearScreen() override { output += "<CLS>"; }

  std::string output;
  std::filesystem::path startedIn;  // where the interpreter was started
  std::vector<ProgramStart> started;
  std::map<std::filesystem::path, std::shared_ptr<std::string>> memoryBatches;
  // What a started program does to the world, by the file name of the program.
  std::map<std::string, std::function<void(const ProgramStart&)>> effects;
  // The exit code of a started program, by its file name (0 when not given).
  std::map<std::string, int> exitCodes;
  std::vector<std::pair<std::string, std::string>> variableList;
  int keysWaitedFor = 0;
};

// The output split at its CR LF line ends.
std::vector<std::string> outputLines(std::string_view output);

// A temporary prefix with drives C: (../drive_c) and D: (../drive_d); the host working
// directory is the root of C: while the test runs.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A file under the prefix, by its path below the prefix ("drive_c/Tavelorn/TV.Bat").
  std::filesystem::path writeFile(const std::string& below, std::string_view bytes);
  std::string readFile(const std::string& below) const;
  std::filesystem::path host(const std::string& below) const { return prefix_ / below; }

  // Runs the line through a fresh interpreter over the prefix; its output, line by line.
  std::vector<std::string> run(std::string_view line);
  // The exit status of the last run, as "/C" gives it.
  int lastStatus_ = -1;

  std::filesystem::path root_;
  std::filesystem::path prefix_;
  std::unique_ptr<host::Drives> drives_;
  FakeEnvironment environment_;
};

}  // namespace tv::shell::testing

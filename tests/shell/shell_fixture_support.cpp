#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "shell/command_text.h"
#include "shell_fixture.h"
#include "support/temp_folder.h"

namespace tv::shell::testing {

namespace fs = std::filesystem;

bool MemoryLineReader::ready() {
  if (copy_) return true;
  if (text_->compare(0, seen_.size(), seen_) != 0) {
    end_ = ReadEnd::Rewritten;
    return false;
  }
  copy_ = *text_;
  return true;
}

std::optional<BatchLine> MemoryLineReader::read() {
  if (!ready()) return std::nullopt;
  LineCut cut = cutLine(std::string_view(*copy_).substr(std::min(position_, copy_->size())));
  if (!cut.text) {
    end_ = ReadEnd::EndOfFile;
    return std::nullopt;
  }
  const std::size_t end = position_ + cut.consumed;
  if (end > seen_.size()) seen_ = copy_->substr(0, end);
  position_ = end;
  BatchLine line;
  line.tooLong = cut.text->size() > kMaxBatchLine;
  line.text = cut.text->substr(0, kMaxBatchLine);
  return line;
}

bool MemoryLineReader::seekLabel(std::string_view label) {
  if (!ready()) return false;
  position_ = 0;
  while (const std::optional<BatchLine> line = read()) {
    const std::optional<std::string_view> name = labelView(line->text);
    if (name && sameIgnoringCase(*name, label)) return true;
  }
  return false;
}

std::unique_ptr<LineReader> FakeEnvironment::openBatch(const fs::path& hostFile) {
  auto found = memoryBatches.find(hostFile);
  if (found != memoryBatches.end()) return std::make_unique<MemoryLineReader>(found->second);
  return std::make_unique<BatchFileReader>(hostFile);
}

ProgramResult FakeEnvironment::run(const ProgramStart& start) {
  started.push_back(start);
  auto effect = effects.find(start.program.filename().string());
  if (effect != effects.end()) effect->second(start);
  const auto code = exitCodes.find(start.program.filename().string());
  return {code != exitCodes.end() ? code->second : 0, 0};
}

std::optional<std::string> FakeEnvironment::variable(std::string_view name) const {
  for (const auto& [spelled, value] : variableList) {
    if (sameIgnoringCase(spelled, name)) return value;
  }
  return std::nullopt;
}

void FakeEnvironment::setVariable(std::string_view name, std::string_view value) {
  for (auto it = variableList.begin(); it != variableList.end(); ++it) {
    if (!sameIgnoringCase(it->first, name)) continue;
    if (value.empty()) {
      variableList.erase(it);
    } else {
      it->second = value;
    }
    return;
  }
  if (!value.empty()) variableList.emplace_back(host::upperCased(name), value);
}

std::vector<std::string> FakeEnvironment::variables() const {
  std::vector<std::string> all;
  for (const auto& [name, value] : variableList) all.push_back(name + "=" + value);
  return all;
}

std::vector<std::string> outputLines(std::string_view output) {
  std::vector<std::string> lines;
  while (!output.empty()) {
    const std::size_t end = output.find("\r\n");
    lines.emplace_back(output.substr(0, end));
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 2);
  }
  return lines;
}

void ShellTest::SetUp() {
  root_ = tv::testing::makeTempFolder("tvshell-test");
  prefix_ = root_ / "prefix";
  fs::create_directories(prefix_ / "dosdevices");
  fs::create_directories(prefix_ / "drive_c");
  fs::create_directories(prefix_ / "drive_d");
  fs::create_directory_symlink("../drive_c", prefix_ / "dosdevices" / "c:");
  fs::create_directory_symlink("../drive_d", prefix_ / "dosdevices" / "d:");
  fs::current_path(prefix_ / "drive_c");
  drives_ = std::make_unique<host::Drives>(prefix_);
}

void ShellTest::TearDown() {
  fs::current_path(fs::temp_directory_path());
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path ShellTest::writeFile(const std::string& below, std::string_view bytes) {
  const fs::path path = prefix_ / below;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string ShellTest::readFile(const std::string& below) const {
  std::ifstream in(prefix_ / below, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ShellTest::run(std::string_view line) {
  environment_.output.clear();
  Shell shell(*drives_, environment_);
  shell.run(line);
  lastStatus_ = shell.exitStatus();
  return outputLines(environment_.output);
}

}  // namespace tv::shell::testing

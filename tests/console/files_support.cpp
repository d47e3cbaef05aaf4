#include "files_support.h"

#include <grp.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "console/console.h"
#include "host/drives.h"
#include "support/temp_folder.h"

namespace tv::testing {

namespace fs = std::filesystem;

void PrefixFixture::SetUp() {
  root_ = makeTempFolder("tv-files");
  prefix_ = root_ / "prefix";
  driveC_ = prefix_ / "drive_c";
  fs::create_directories(prefix_ / "dosdevices");
  fs::create_directories(driveC_ / "Tavelorn");
  for (const fs::path& folder :
       {root_, prefix_, prefix_ / "dosdevices", driveC_, driveC_ / "Tavelorn"}) {
    fs::permissions(folder, fs::perms::all);
  }
  fs::create_symlink("../drive_c", prefix_ / "dosdevices" / "c:");

  savedCwd_ = fs::current_path();
  const char* prefix = std::getenv("TAVELORN_PREFIX");
  hadPrefix_ = prefix != nullptr;
  savedPrefix_ = hadPrefix_ ? prefix : "";
  ::setenv("TAVELORN_PREFIX", prefix_.c_str(), 1);
  fs::current_path(driveC_);
  host::resetProcessDrives();
  attachDevice(device());
}

host::HeadlessDevice& PrefixFixture::device() {
  static host::HeadlessDevice headless;
  return headless;
}

void PrefixFixture::TearDown() {
  fs::current_path(savedCwd_);
  if (hadPrefix_) {
    ::setenv("TAVELORN_PREFIX", savedPrefix_.c_str(), 1);
  } else {
    ::unsetenv("TAVELORN_PREFIX");
  }
  host::resetProcessDrives();
  std::error_code ec;
  fs::permissions(root_, fs::perms::all, ec);
  fs::remove_all(root_, ec);
}

void PrefixFixture::mapDrive(char letter, const fs::path& folder) const {
  fs::create_symlink(folder, prefix_ / "dosdevices" / std::string{letter, ':'});
}

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string listFolder(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

std::string stopPattern(std::string_view message) {
  std::string escaped;
  for (char c : message) {
    if (std::string_view("\\.*+?()[]{}|^$").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped + " in module TVCHOOSE at address [0-9A-F]{4}:[0-9A-F]{4}";
}

void stdoutToStderr() { ::dup2(STDERR_FILENO, STDOUT_FILENO); }

void becomeOrdinaryUser() {
  if (::geteuid() != 0) return;
  // nobody: owns none of the test's files.
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(99);
}

}  // namespace tv::testing

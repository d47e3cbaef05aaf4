#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/headless_device.h"

namespace tv::testing {

// A temporary prefix whose drive C is a fresh folder, made the process's drives (and the host
// working directory) for the length of one test. The folders are open to every user so that a
// test may drop to another user to meet a refusal that root would not. The console gets a
// headless device that lives as long as the process, so that no stop ever reaches a device
// that an earlier test has destroyed.
class PrefixFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The host path of a path below drive C ("Tavelorn/TXT.DAT").
  std::filesystem::path onC(std::string_view relative) const { return driveC_ / relative; }
  // Maps drive `letter` onto `folder`.
  void mapDrive(char letter, const std::filesystem::path& folder) const;
  static host::HeadlessDevice& device();

  std::filesystem::path root_, prefix_, driveC_;

 private:
  std::filesystem::path savedCwd_;
  std::string savedPrefix_;
  bool hadPrefix_ = false;
};

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, std::string_view bytes);
// Every name in a folder, sorted: shows leftover temporary files.
std::string listFolder(const std::filesystem::path& folder);

// The fatal stop's message line for `message`, as a death-test pattern.
std::string stopPattern(std::string_view message);

// Inside a death test: sends standard output to standard error, where EXPECT_EXIT looks.
void stdoutToStderr();
// Inside a death test: runs on as an ordinary user, so that file modes refuse access.
void becomeOrdinaryUser();

}  // namespace tv::testing

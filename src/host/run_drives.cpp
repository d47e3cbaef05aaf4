#include "host/run_drives.h"

#include <algorithm>
#include <system_error>

#include "host/drive_parts.h"
#include "host/drives.h"
#include "host/host_names.h"
#include "host/text.h"

namespace tv::host {

namespace fs = std::filesystem;

using namespace drive_parts;

std::string encodeRunDrives(const std::vector<RunDrive>& drives) {
  std::vector<HostName> pairs;
  for (const RunDrive& drive : drives) {
    pairs.push_back({std::string(1, drive.letter), drive.folder.native()});
  }
  return encodeHostNames(pairs);
}

std::vector<RunDrive> decodeRunDrives(std::string_view text) {
  std::vector<RunDrive> drives;
  for (const HostName& pair : decodeHostNames(text)) {
    if (pair.dosWord.size() != 1 || !isLetter(pair.dosWord[0]) || pair.hostPath[0] != '/') {
      continue;
    }
    const char letter = upperAscii(pair.dosWord[0]);
    if (std::any_of(drives.begin(), drives.end(),
                    [&](const RunDrive& known) { return known.letter == letter; })) {
      continue;
    }
    drives.push_back(
        {letter, withoutTrailingSeparator(fs::path(pair.hostPath).lexically_normal())});
  }
  return drives;
}

void Drives::addRunDrive(char letter, const fs::path& folder) {
  if (!isLetter(letter)) return;
  // The working directory is placed among the drives as they were made.
  place();
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec);
  absolute = withoutTrailingSeparator((ec ? folder : absolute).lexically_normal());
  const char drive = upperAscii(letter);
  std::erase_if(runDrives_, [&](const RunDrive& known) { return known.letter == drive; });
  runDrives_.push_back({drive, std::move(absolute)});
}

}  // namespace tv::host

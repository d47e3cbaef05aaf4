#include "host/run_batch_path.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/drive_parts.h"
#include "host/drives.h"
#include "host/home.h"
#include "host/host_names.h"
#include "host/text.h"

// The run's own copy of the launch batch in place of the prefix's, and the run's words of the
// host-name map, as the run's programs reach them through their DOS paths.
namespace tv::host {

namespace fs = std::filesystem;

using namespace drive_parts;

namespace {
constexpr std::string_view kOwnDescriptors = "/proc/self/fd/";
}  // namespace

std::string runBatchThrough(int runFolderFd, std::string_view fileName) {
  return std::string(kOwnDescriptors) + std::to_string(runFolderFd) + "/" + std::string(fileName);
}

int runFolderDescriptorOf(std::string_view runBatch) {
  if (!runBatch.starts_with(kOwnDescriptors)) return -1;
  runBatch.remove_prefix(kOwnDescriptors.size());
  int fd = 0;
  std::size_t digits = 0;
  while (digits < runBatch.size() && digits < 9 && runBatch[digits] >= '0' &&
         runBatch[digits] <= '9') {
    fd = fd * 10 + (runBatch[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits >= runBatch.size() || runBatch[digits] != '/') return -1;
  return fd;
}

namespace {

// Whether a resolved DOS path names the entry that C:\Tavelorn\TV.Bat does; compared without
// regard to case while neither exists, as a new file's spelling is.
bool namesLaunchBatch(const Drives& drives, os::FolderListings& listings,
                      const Resolved& resolved) {
  // Only a path of the batch's shape is worth resolving the batch's own path for.
  if (resolved.drive != 'C' || resolved.components.size() != 2) return false;
  const std::string& last = resolved.dosComponents.back();
  if (!sameIgnoringCase(resolved.components.back(), kLaunchBatchName) &&
      last.find('~') == std::string::npos) {
    return false;
  }
  // Resolved on the same reading of the drive's link; spelled as the batch's path is, it is that
  // path.
  std::string_view batchPath = kLaunchBatchPath;
  const char drive = driveOf(drives, batchPath);
  Wanted wanted = wantedOf(drives, drive, batchPath);
  if (wanted.components == resolved.wanted) return true;
  const Resolved batch = resolveIn(listings, resolved.folder, std::move(wanted));
  if (resolved.onDisk || batch.onDisk) return resolved.host == batch.host;
  return sameIgnoringCase(resolved.host, batch.host);
}

}  // namespace

HostPath Drives::toHost(std::string_view dosPath) const {
  return toHostLooking(dosPath, nullptr, nullptr);
}

HostPath Drives::toHost(std::string_view dosPath, struct stat& followed, bool& looked) const {
  return toHostLooking(dosPath, &followed, &looked);
}

HostPath Drives::toHostLooking(std::string_view dosPath, struct stat* followed,
                               bool* looked) const {
  if (looked != nullptr) *looked = false;
  if (std::optional<std::string> mapped = mappedHostPath(dosPath)) {
    if (!runBatch_.empty()) {
      // A word for the prefix's own batch (tv given that file) is still the run's copy here.
      struct stat word {};
      struct stat shared {};
      const HostPath prefixBatch = toSharedHost(kLaunchBatchPath);
      if (::stat(mapped->c_str(), &word) == 0 && ::stat(prefixBatch.path.c_str(), &shared) == 0 &&
          sameEntry(word, shared)) {
        return {runBatch_, DosError::None};
      }
    }
    return {fs::path(std::move(*mapped)), DosError::None};
  }
  Resolved resolved = resolve(*this, *listings_, dosPath, followed, looked);
  if (resolved.error != DosError::None) return {{}, resolved.error};
  if (!runBatch_.empty() && namesLaunchBatch(*this, *listings_, resolved)) {
    if (looked != nullptr) *looked = false;  // what was looked at is the prefix's own file
    return {runBatch_, DosError::None};
  }
  return {fs::path(std::move(resolved.host)), DosError::None, resolved.onDisk};
}

}  // namespace tv::host

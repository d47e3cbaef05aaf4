#include "host/folder_listings.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace tv::host {

namespace {

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A folder's times come from a clock that may tick as coarsely as two seconds (FAT): a listing
// taken within that of the folder's last change may miss a change that leaves the times as they
// were, so such a listing is not kept.
constexpr time_t kTimeGrain = 3;

}  // namespace

std::shared_ptr<const FolderListings::Names> FolderListings::names(const std::string& folder) {
  auto found = kept_.find(folder);
  if (found != kept_.end()) {
    struct stat now {};
    const Kept& kept = found->second;
    if (::stat(folder.c_str(), &now) == 0 && now.st_dev == kept.device &&
        now.st_ino == kept.inode && sameTime(now.st_mtim, kept.modified) &&
        sameTime(now.st_ctim, kept.changed)) {
      return kept.names;
    }
    kept_.erase(found);
  }

  timespec readAt{};
  ::clock_gettime(CLOCK_REALTIME, &readAt);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return nullptr;
  // Its identity and times before the entries: a change while they are read shows next time.
  struct stat before {};
  if (::fstat(::dirfd(dir), &before) != 0) {
    ::closedir(dir);
    return nullptr;
  }
  auto names = std::make_shared<Names>();
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  const bool complete = errno == 0;
  ::closedir(dir);
  if (!complete) return nullptr;
  std::sort(names->begin(), names->end());

  if (before.st_ctim.tv_sec + kTimeGrain < readAt.tv_sec) {
    kept_[folder] = {before.st_dev, before.st_ino, before.st_mtim, before.st_ctim, names};
  }
  return names;
}

}  // namespace tv::host

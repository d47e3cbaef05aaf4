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

// A folder's times come from a clock that may tick as coarsely as two seconds (FAT): only a
// change this long before a listing was surely made before it.
constexpr time_t kTimeGrain = 3;

}  // namespace

std::shared_ptr<const FolderListings::Names> FolderListings::names(const std::string& folder) {
  auto found = kept_.find(folder);
  if (found != kept_.end()) {
    Kept& kept = found->second;
    struct stat now {};
    if (::stat(folder.c_str(), &now) == 0) {
      if (kept.known) {
        if (now.st_dev == kept.device && now.st_ino == kept.inode &&
            sameTime(now.st_mtim, kept.modified) && sameTime(now.st_ctim, kept.changed)) {
          return kept.names;
        }
      } else if (now.st_ctim.tv_sec + kTimeGrain < kept.readAt.tv_sec) {
        // Unchanged since well before it was listed: the listing holds, and these times say
        // from now on whether it still does.
        kept = {true, now.st_dev, now.st_ino, now.st_mtim, now.st_ctim, kept.readAt, kept.names};
        return kept.names;
      }
    }
    kept_.erase(found);
  }

  // The folder's times are not asked for now: most folders are listed once, and a second
  // request asks for them anyway.
  timespec readAt{};
  ::clock_gettime(CLOCK_REALTIME, &readAt);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return nullptr;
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
  Kept& kept = kept_[folder];
  kept.readAt = readAt;
  kept.names = names;
  return names;
}

}  // namespace tv::host

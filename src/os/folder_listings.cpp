#include "os/folder_listings.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace tv::os {

namespace {

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A folder's times come from a clock that may tick as coarsely as two seconds (FAT): only a
// change this long before a listing was surely made before it.
constexpr time_t kTimeGrain = 3;

// Whether the folder's file system stamps changes with this machine's own clock to the
// nanosecond: a local file system of that kind (not one whose times come from a server) whose
// stamp shows a fraction of a second (ext4 keeps whole seconds in small inodes).
bool stampedFinely(const std::string& folder, const timespec& changed) {
  if (changed.tv_nsec == 0) return false;
  struct statfs system {};
  if (::statfs(folder.c_str(), &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type)) {
    case TMPFS_MAGIC:
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Whether a folder changed last at `changed` (as it stands now) was unchanged since its listing
// began at `readAt`. The kernel stamps a change with its coarse clock, which never runs ahead of
// the time read here from the same clock: on a file system that keeps that stamp whole, every
// change made since the listing began bears at least `readAt`.
bool unchangedSince(const std::string& folder, const timespec& changed, const timespec& readAt) {
  if (changed.tv_sec + kTimeGrain < readAt.tv_sec) return true;
  return earlier(changed, readAt) && stampedFinely(folder, changed);
}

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
      } else if (unchangedSince(folder, now.st_ctim, kept.readAt)) {
        // Unchanged since before it was listed: the listing holds, and these times say from
        // now on whether it still does.
        kept = {true, now.st_dev, now.st_ino, now.st_mtim, now.st_ctim, kept.readAt, kept.names};
        return kept.names;
      }
    }
    kept_.erase(found);
  }

  // The folder's times are not asked for now: most folders are listed once, and a second
  // request asks for them anyway.
  timespec readAt{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &readAt);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return nullptr;
  auto names = std::make_shared<Names>();
  std::vector<std::size_t> ends;
  // Room for a folder of a hundred or so names at once, rather than grown a name at a time.
  names->text_.reserve(2048);
  ends.reserve(128);
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names->text_ += name;
    ends.push_back(names->text_.size());
  }
  const bool complete = errno == 0;
  ::closedir(dir);
  if (!complete) return nullptr;
  names->views_.reserve(ends.size());
  std::size_t start = 0;
  for (const std::size_t end : ends) {
    names->views_.emplace_back(names->text_.data() + start, end - start);
    start = end;
  }
  Kept& kept = kept_[folder];
  kept.readAt = readAt;
  kept.names = names;
  return names;
}

}  // namespace tv::os

#include "host/folder_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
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
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Its identity and times before the entries: a change while they are read shows next time.
  struct stat before {};
  if (::fstat(fd, &before) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto names = std::make_shared<Names>();
  alignas(dirent64) std::array<char, 32 * 1024> buffer;
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return nullptr;
    }
    if (got == 0) break;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      unsigned short length = 0;
      std::memcpy(&length, buffer.data() + at + offsetof(dirent64, d_reclen), sizeof length);
      const std::string_view name(buffer.data() + at + offsetof(dirent64, d_name));
      at += length;
      if (name != "." && name != "..") names->emplace_back(name);
    }
  }
  ::close(fd);
  std::sort(names->begin(), names->end());

  if (before.st_ctim.tv_sec + kTimeGrain < readAt.tv_sec) {
    kept_[folder] = {before.st_dev, before.st_ino, before.st_mtim, before.st_ctim, names};
  }
  return names;
}

}  // namespace tv::host

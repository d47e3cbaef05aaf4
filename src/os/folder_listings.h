#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tv::os {

// The entries of host folders, each read once and kept for as long as the folder stands as it
// was read: the drive layer asks the same folders again and again (every component of every
// path it names), and a folder's listing is its dearest question.
class FolderListings {
 public:
  // The names of one folder, held in one block of text (a folder of a thousand names is a
  // thousand allocations fewer), in the order listed.
  class Names {
   public:
    Names() = default;
    Names(const Names&) = delete;
    Names& operator=(const Names&) = delete;
    std::vector<std::string_view>::const_iterator begin() const { return views_.begin(); }
    std::vector<std::string_view>::const_iterator end() const { return views_.end(); }

   private:
    friend class FolderListings;
    std::string text_;
    std::vector<std::string_view> views_;  // into text_, which never changes once they are made
  };

  // The names in `folder` but "." and "..", in the order listed; null when it cannot be listed. A
  // listing is kept from its second use on, once the folder's times show no change since it was
  // read (surely no change: on a file system of coarse or foreign times, none for a few seconds
  // before); it holds while they stay the same.
  std::shared_ptr<const Names> names(const std::string& folder);

 private:
  struct Kept {
    bool known = false;  // whether the folder's identity and times below were taken
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    timespec readAt{};  // when the reading of the names began, by the kernel's coarse clock
    std::shared_ptr<const Names> names;
  };
  std::map<std::string, Kept> kept_;
};

}  // namespace tv::os

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "launch/list_fields.h"

namespace tv::launch {

// An open list file as the field reader sees it, read a block at a time: a long file costs no
// more memory than a block and the fields taken from it. The data ends at the physical end or the
// first Ctrl-Z. It does not own the descriptor.
class ListInput {
 public:
  // Called with errno when a read fails; when it returns, the data ends there.
  using ReadFailure = void (*)(int err);

  ListInput() = default;
  // `size` is the file's size when it is known: a block no bigger than the file needs is
  // taken from the heap's free room instead of growing it for the read and giving it back.
  ListInput(int fd, ReadFailure onFailure, std::int64_t size = -1);

  int fd() const { return fd_; }
  // The byte `ahead` places on, or -1 past the end of the data.
  int peekAt(std::size_t ahead) {
    // The common case, a byte already in the block, without a call.
    if (ahead <= 1 && pos_ + ahead < length_ && !stopped_) {
      if (block_[pos_] == kCtrlZ || block_[pos_ + ahead] == kCtrlZ) return -1;
      return static_cast<unsigned char>(block_[pos_ + ahead]);
    }
    return peekSlowly(ahead);
  }
  void advance() { ++pos_; }
  // The bytes from the read position up to the first `stop`, the end of the data or the end of
  // the block (read in when it holds none left): empty only at a `stop` or the end of the data.
  std::string_view runBefore(char stop) {
    if (stopped_ || !haveByte(0)) return {};
    std::string_view rest(block_.get() + pos_, length_ - pos_);
    rest = rest.substr(0, rest.find(stop));
    return rest.substr(0, rest.find(kCtrlZ));
  }
  void skip(std::size_t count) { pos_ += count; }
  // The file offset of the read position.
  std::int64_t offset() const { return blockOffset_ + static_cast<std::int64_t>(pos_); }
  // Nothing more is read: from here on the data has ended.
  void stop() { stopped_ = true; }

 private:
  int peekSlowly(std::size_t ahead);
  bool haveByte(std::size_t ahead);

  int fd_ = -1;
  ReadFailure onFailure_ = nullptr;
  // Not cleared first: only what a read fills is looked at, and untouched pages cost nothing.
  std::unique_ptr<char[]> block_;
  std::size_t blockSize_ = 0;
  // block_[pos_, length_) are the bytes not yet taken; blockOffset_ is the file offset of
  // block_[0].
  std::size_t pos_ = 0;
  std::size_t length_ = 0;
  std::int64_t blockOffset_ = 0;
  bool physicalEnd_ = false;
  bool stopped_ = false;
};

// Reads the list file at `hostPath` as the chooser's loader does and calls `visit` with each
// entry it takes, in order, up to the 99th; the rest of the file is never read. Only a regular
// file is read (never waited on); false when there is none to read.
bool visitListEntries(const std::filesystem::path& hostPath,
                      const std::function<void(std::string_view entry)>& visit);

}  // namespace tv::launch

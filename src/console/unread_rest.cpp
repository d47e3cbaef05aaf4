#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/fatal_stop.h"
#include "console/file_channel.h"
#include "console/files.h"
#include "host/text.h"
#include "os/retry.h"

// The part of a list past the fields the loader read: found without being parsed where that
// cannot matter, and kept in the file to be copied file to file.
namespace tv {

using namespace channel_parts;

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

struct RestScan {
  std::int64_t end = 0;  // the first Ctrl-Z, or the physical end
  bool mayHold = false;
};

std::size_t longest(std::span<const std::string_view> texts) {
  std::size_t size = 0;
  for (const std::string_view text : texts) size = std::max(size, text.size());
  return size;
}

// Reads the bytes of the file from `begin` without parsing them: where they end, and whether a
// field equal to one of `uppers` may be among them. It may when the text occurs ignoring the
// case of a to z, or when a byte that fields drop (a NUL, an LF right before a CR) could join
// its parts.
RestScan scanRest(int fd, std::int64_t begin, std::span<const std::string_view> uppers) {
  RestScan scan;
  // The carried tail of the previous block, upper-cased, then the new block.
  std::string window;
  const std::size_t carry = std::max<std::size_t>(longest(uppers), 2) - 1;
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlockSize);
  std::int64_t at = begin;
  for (;;) {
    const ssize_t got =
        os::retryOnInterrupt([&] { return ::pread(fd, block.get(), kBlockSize, at); });
    if (got < 0) fatalStop(ioError(errno));
    if (got == 0) break;
    auto length = static_cast<std::size_t>(got);
    const void* ctrlZ = std::memchr(block.get(), launch::kCtrlZ, length);
    if (ctrlZ != nullptr)
      length = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - block.get());
    at += static_cast<std::int64_t>(length);
    if (!scan.mayHold) {
      const std::size_t old = window.size();
      window.append(block.get(), length);
      for (std::size_t i = old; i < window.size(); ++i) window[i] = host::upperAscii(window[i]);
      scan.mayHold = std::memchr(block.get(), '\0', length) != nullptr ||
                     window.find("\n\r") != std::string::npos;
      for (const std::string_view upper : uppers) {
        if (!upper.empty() && window.find(upper) != std::string::npos) scan.mayHold = true;
      }
      if (window.size() > carry) window.erase(0, window.size() - carry);
    }
    if (ctrlZ != nullptr) break;
  }
  scan.end = at;
  return scan;
}

// The first Ctrl-Z in [begin, end), or `end`. A file cut shorter since yields `end` all the
// same, so that the copy misses bytes and fails instead of writing the list without them.
std::int64_t restEnd(int fd, std::int64_t begin, std::int64_t end) {
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlockSize);
  std::int64_t at = begin;
  // A hole holds zeros only: no Ctrl-Z there, and nothing to read. -1 where holes are not told.
  std::int64_t hole = ::lseek(fd, static_cast<off_t>(at), SEEK_HOLE);
  while (at < end) {
    if (hole >= 0 && at >= hole) {
      const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
      if (data < 0) return end;  // a hole up to the end
      at = data;
      hole = ::lseek(fd, data, SEEK_HOLE);
      continue;
    }
    std::int64_t stop = end;
    if (hole >= 0) stop = std::min(stop, hole);
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(kBlockSize, stop - at));
    const ssize_t got = os::retryOnInterrupt([&] { return ::pread(fd, block.get(), wanted, at); });
    if (got < 0) fatalStop(ioError(errno));
    if (got == 0) break;
    const auto length = static_cast<std::size_t>(got);
    if (const void* ctrlZ = std::memchr(block.get(), launch::kCtrlZ, length)) {
      return at + (static_cast<const char*>(ctrlZ) - block.get());
    }
    at += got;
  }
  return end;
}

}  // namespace

void settleRange(os::FileRange& range) {
  if (!range.toEnd) return;
  range.toEnd = false;
  if (range.fd >= 0) range.end = restEnd(range.fd, range.begin, range.end);
}

namespace {

os::FileRange keepRemainderOf(std::span<const std::string_view> lookFor,
                              const FieldVisitor& visit) {
  requireMode(Mode::Input);
  launch::ListInput& in = channel().in;
  os::FileRange range;
  range.begin = in.offset();
  bool readFields = static_cast<bool>(visit);
  if (readFields) {
    const RestScan scan = scanRest(in.fd(), range.begin, lookFor);
    if (!scan.mayHold) {
      readFields = false;
      range.end = scan.end;
    }
  }
  if (readFields) {
    launch::FieldCursor<launch::ListInput> cursor{in, longest(lookFor)};
    while (std::optional<std::string> field = cursor.next()) visit(*field, !cursor.cut);
    range.end = in.offset();
  } else if (range.end == 0) {
    // Only the end is wanted, and a Ctrl-Z before the physical end is looked for when the rest
    // is copied: a long list is not read through at start for it.
    struct stat st {};
    if (::fstat(in.fd(), &st) != 0) fatalStop(host::fromErrno(errno));
    range.end = st.st_size;
    range.toEnd = in.peekAt(0) >= 0 && range.end > range.begin;
  }
  in.stop();
  if (!range.toEnd && range.end <= range.begin) return os::FileRange{};
  range.fd = ::fcntl(in.fd(), F_DUPFD_CLOEXEC, 0);
  if (range.fd < 0) fatalStop(host::fromErrno(errno));
  return range;
}

}  // namespace

os::FileRange keepRemainder(std::string_view lookFor, const FieldVisitor& visit) {
  const std::string_view texts[] = {lookFor};
  return keepRemainderOf(texts, visit);
}

os::FileRange keepRemainder(std::span<const std::string> lookFor, const FieldVisitor& visit) {
  std::vector<std::string_view> texts(lookFor.begin(), lookFor.end());
  return keepRemainderOf(texts, visit);
}

bool rangeEndsWith(const os::FileRange& kept, std::string_view suffix) {
  os::FileRange range = kept;
  settleRange(range);
  if (range.empty()) return suffix.empty();
  if (range.end - range.begin < static_cast<std::int64_t>(suffix.size())) return false;
  std::string bytes(suffix.size(), '\0');
  const std::int64_t at = range.end - static_cast<std::int64_t>(suffix.size());
  return ::pread(range.fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(suffix.size()) &&
         bytes == suffix;
}

}  // namespace tv

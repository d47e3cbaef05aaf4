#include "shell/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "host/posix.h"

namespace tv::shell {

namespace {

constexpr char kCtrlZ = '\x1A';
// A GOTO's search and the check of the head read the file in large blocks; a line is read in
// small ones, since it is short and the bytes after it may be rewritten before they are wanted.
constexpr std::size_t kScanBlock = 64 * 1024;
constexpr std::size_t kLineBlock = 512;

using host::FileDescriptor;

ssize_t readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Where the line at the front of `bytes` stops: its LF, or a Ctrl-Z before it; npos when
// neither is there. (Two memchr calls beat find_first_of, which tries each byte against the set.)
std::size_t findStop(std::string_view bytes) {
  const void* lineFeed = std::memchr(bytes.data(), '\n', bytes.size());
  const std::size_t end =
      lineFeed == nullptr
          ? bytes.size()
          : static_cast<std::size_t>(static_cast<const char*>(lineFeed) - bytes.data());
  const void* ctrlZ = std::memchr(bytes.data(), kCtrlZ, end);
  if (ctrlZ != nullptr)
    return static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - bytes.data());
  return lineFeed == nullptr ? std::string_view::npos : end;
}

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// How long after a change a file's times may still come out the same at the next change: the
// kernel stamps files from a clock that moves in ticks, and some file systems keep whole seconds.
std::int64_t stampMargin(const struct stat& status) {
  if (status.st_ctim.tv_nsec == 0 && status.st_mtim.tv_nsec == 0) return 2'000'000'000;
  static const std::int64_t margin = [] {
    timespec tick{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) tick.tv_nsec = 10'000'000;
    return 2 * nanoseconds(tick) + 1'000'000;
  }();
  return margin;
}

}  // namespace

LineCut cutLine(std::string_view bytes) {
  const std::size_t end = findStop(bytes);
  if (end == std::string_view::npos) {
    if (bytes.empty()) return {};
    return {std::string(bytes), bytes.size()};
  }
  if (bytes[end] == kCtrlZ) {
    if (end == 0) return {};
    return {std::string(bytes.substr(0, end)), end};
  }
  std::string_view text = bytes.substr(0, end);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return {std::string(text), end + 1};
}

void LineBuilder::add(std::string_view bytes) {
  // One byte past the limit is kept: it may be the CR of the line end.
  const std::size_t room = kMaxBatchLine + 1 - text_.size();
  if (bytes.size() > room) {
    overflow_ = true;
    bytes = bytes.substr(0, room);
  }
  text_.append(bytes);
}

BatchLine LineBuilder::finish(bool byLineFeed) {
  BatchLine line;
  if (byLineFeed && !overflow_ && !text_.empty() && text_.back() == '\r') text_.pop_back();
  line.tooLong = overflow_ || text_.size() > kMaxBatchLine;
  if (line.tooLong) text_.resize(kMaxBatchLine);
  line.text = std::move(text_);
  text_.clear();
  overflow_ = false;
  return line;
}

std::uint64_t hashOn(std::uint64_t hash, std::string_view bytes) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

int BatchFileReader::open() {
  const int fd = ::open(hostFile_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) end_ = ReadEnd::Missing;
  return fd;
}

bool BatchFileReader::headUnchanged(int fd) {
  struct stat status {};
  const auto takeStamp = [&] {
    if (::fstat(fd, &status) != 0) {
      end_ = ReadEnd::Missing;
      return false;
    }
    return true;
  };
  const auto sameAsBefore = [&] {
    return status.st_dev == stamp_.device && status.st_ino == stamp_.inode &&
           status.st_size == stamp_.size && sameTime(status.st_mtim, stamp_.modified) &&
           sameTime(status.st_ctim, stamp_.changed);
  };
  if (!takeStamp()) return false;
  if (stamp_.trusted && sameAsBefore()) return true;
  // Whether the new stamp can vouch for the bytes later depends on how old its times are at the
  // moment it is taken: the clock is read first, then the stamp again.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (!takeStamp()) return false;
  Stamp stamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim, false};
  const std::int64_t newest = std::max(nanoseconds(status.st_mtim), nanoseconds(status.st_ctim));
  stamp.trusted = nanoseconds(now) - newest > stampMargin(status);
  const bool same = stamp_.trusted && sameAsBefore();
  if (!same && known_ > 0) {
    // Read the head again and compare it with what was read before.
    if (static_cast<std::uint64_t>(status.st_size) < known_) {
      end_ = ReadEnd::Rewritten;
      return false;
    }
    const auto block = std::make_unique_for_overwrite<char[]>(kScanBlock);
    std::uint64_t hash = kHashStart;
    for (std::uint64_t offset = 0; offset < known_;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kScanBlock, known_ - offset));
      const ssize_t got = readAt(fd, block.get(), want, offset);
      if (got < 0) {
        end_ = ReadEnd::Missing;
        return false;
      }
      if (got == 0) {
        end_ = ReadEnd::Rewritten;
        return false;
      }
      hash = hashOn(hash, std::string_view(block.get(), static_cast<std::size_t>(got)));
      offset += static_cast<std::uint64_t>(got);
    }
    if (hash != hash_) {
      end_ = ReadEnd::Rewritten;
      return false;
    }
  }
  stamp_ = stamp;
  return true;
}

void BatchFileReader::moveTo(std::uint64_t position, const HeadExtension& head) {
  position_ = position;
  known_ = head.end;
  hash_ = head.hash;
}

std::optional<BatchLine> BatchFileReader::read() {
  FileDescriptor file(open());
  if (file.get() < 0 || !headUnchanged(file.get())) return std::nullopt;
  HeadExtension head{hash_, known_};

  LineBuilder builder;
  std::uint64_t offset = position_;
  bool any = false;
  char block[kLineBlock];
  for (;;) {
    const ssize_t got = readAt(file.get(), block, sizeof block, offset);
    if (got < 0) {
      end_ = ReadEnd::Missing;
      return std::nullopt;
    }
    const std::string_view fresh(block, static_cast<std::size_t>(got));
    const std::size_t stop = findStop(fresh);
    if (stop == std::string_view::npos) {
      if (fresh.empty()) break;  // the physical end
      builder.add(fresh);
      head.consume(offset, fresh);
      offset += fresh.size();
      any = true;
      continue;
    }
    builder.add(fresh.substr(0, stop));
    if (fresh[stop] == kCtrlZ) {
      // The Ctrl-Z stays unread, so every later read stops at it again.
      head.consume(offset, fresh.substr(0, stop));
      offset += stop;
      any = any || stop > 0;
      break;
    }
    head.consume(offset, fresh.substr(0, stop + 1));
    offset += stop + 1;
    moveTo(offset, head);
    return builder.finish(true);
  }
  if (!any) {
    end_ = ReadEnd::EndOfFile;
    return std::nullopt;
  }
  moveTo(offset, head);
  return builder.finish(false);
}

bool BatchFileReader::seek(const std::function<bool(std::string_view)>& matches) {
  FileDescriptor file(open());
  if (file.get() < 0 || !headUnchanged(file.get())) return false;
  HeadExtension head{hash_, known_};

  const auto block = std::make_unique_for_overwrite<char[]>(kScanBlock);
  LineBuilder builder;
  bool partial = false;  // a line has begun in an earlier block
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t got = readAt(file.get(), block.get(), kScanBlock, offset);
    if (got < 0) {
      end_ = ReadEnd::Missing;
      return false;
    }
    std::string_view fresh(block.get(), static_cast<std::size_t>(got));
    if (fresh.empty()) {
      if (partial && matches(builder.finish(false).text)) break;
      end_ = ReadEnd::EndOfFile;
      return false;
    }
    while (!fresh.empty()) {
      const std::size_t stop = findStop(fresh);
      if (stop == std::string_view::npos) {
        builder.add(fresh);
        head.consume(offset, fresh);
        offset += fresh.size();
        partial = true;
        break;
      }
      const bool lineFeed = fresh[stop] == '\n';
      bool matched = false;
      if (partial) {
        builder.add(fresh.substr(0, stop));
        matched = matches(builder.finish(lineFeed).text);
      } else if (lineFeed || stop > 0) {
        // A line within the block is looked at where it lies.
        std::string_view text = fresh.substr(0, stop);
        if (lineFeed && !text.empty() && text.back() == '\r') text.remove_suffix(1);
        matched = matches(text.substr(0, kMaxBatchLine));
      }
      const std::size_t used = lineFeed ? stop + 1 : stop;  // a Ctrl-Z is never consumed
      head.consume(offset, fresh.substr(0, used));
      offset += used;
      fresh.remove_prefix(used);
      partial = false;
      if (matched) {
        moveTo(offset, head);
        return true;
      }
      if (!lineFeed) {
        end_ = ReadEnd::EndOfFile;
        return false;
      }
    }
  }
  // The last line, without a line end, matched.
  moveTo(offset, head);
  return true;
}

}  // namespace tv::shell

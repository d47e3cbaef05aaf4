#include "shell/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "host/text.h"
#include "os/retry.h"
#include "shell/command_text.h"

namespace tv::shell {

namespace {

constexpr char kCtrlZ = '\x1A';
// How much of the file is read in one go at most: lines are served from it, the head is checked
// and the labels are found through it. Where reading starts afresh (the first line, a jump, the
// line after a program) little is read, since the next jump or program may come soon; reading on,
// twice as much each time.
constexpr std::size_t kWindow = 64 * 1024;
constexpr std::size_t kFirstFill = 512;

ssize_t readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  return os::retryOnInterrupt(
      [&] { return ::pread(fd, buffer, size, static_cast<off_t>(offset)); });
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

// Label names match without regard to case, so their hash is taken of the capitals.
std::uint64_t labelHash(std::string_view name) {
  std::uint64_t hash = kHashStart;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(host::upperAscii(c));
    hash *= 1099511628211ULL;
  }
  return hash;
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

BatchFileReader::BatchFileReader(std::filesystem::path hostFile)
    : hostFile_(std::move(hostFile)), window_(std::make_unique_for_overwrite<char[]>(kWindow)) {}

BatchFileReader::~BatchFileReader() { closeFile(); }

void BatchFileReader::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  windowSize_ = 0;
  labels_.reset();
}

bool BatchFileReader::ready() {
  if (fd_ >= 0) return true;
  if (lost_) {
    end_ = ReadEnd::Missing;
    return false;
  }
  fd_ = ::open(hostFile_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    end_ = ReadEnd::Missing;
    return false;
  }
  if (!headUnchanged(fd_)) {
    closeFile();
    return false;
  }
  return true;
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
  // Only a trusted stamp can spare the new one, so without one the clock comes first.
  if (stamp_.trusted) {
    if (!takeStamp()) return false;
    if (sameAsBefore()) return true;
  }
  // Whether the new stamp can vouch for the bytes later depends on how old its times are at the
  // moment it is taken: the clock is read first, then the stamp (again).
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
    std::uint64_t hash = kHashStart;
    for (std::uint64_t offset = 0; offset < known_;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, known_ - offset));
      const ssize_t got = readAt(fd, window_.get(), want, offset);
      if (got < 0) {
        end_ = ReadEnd::Missing;
        return false;
      }
      if (got == 0) {
        end_ = ReadEnd::Rewritten;
        return false;
      }
      hash = hashOn(hash, std::string_view(window_.get(), static_cast<std::size_t>(got)));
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

bool BatchFileReader::fillWindow(std::uint64_t offset, std::size_t size) {
  const ssize_t got = readAt(fd_, window_.get(), size, offset);
  if (got < 0) {
    windowSize_ = 0;
    end_ = ReadEnd::Missing;
    return false;
  }
  windowStart_ = offset;
  windowSize_ = static_cast<std::size_t>(got);
  return true;
}

std::optional<BatchFileReader::Span> BatchFileReader::lineAt(std::uint64_t offset) {
  const auto windowFrom = [&]() -> std::string_view {
    if (offset < windowStart_ || offset - windowStart_ >= windowSize_) return {};
    const std::size_t skip = static_cast<std::size_t>(offset - windowStart_);
    return {window_.get() + skip, windowSize_ - skip};
  };
  std::string_view bytes = windowFrom();
  std::size_t stop = bytes.empty() ? std::string_view::npos : findStop(bytes);
  if (stop == std::string_view::npos) {
    // The line runs past the window, or the window lies elsewhere: it is read from its start.
    const bool readingOn =
        windowSize_ > 0 && offset >= windowStart_ && offset <= windowStart_ + windowSize_;
    std::size_t size = readingOn ? std::min(kWindow, 2 * windowSize_) : kFirstFill;
    for (;;) {
      if (!fillWindow(offset, size)) return std::nullopt;
      bytes = windowFrom();
      stop = bytes.empty() ? std::string_view::npos : findStop(bytes);
      if (stop != std::string_view::npos || windowSize_ < size) break;  // a line end, or the end
      if (size == kWindow) return longLineAt(offset);
      size = kWindow;
    }
  }
  Span span;
  if (stop == std::string_view::npos) {
    if (bytes.empty()) {
      end_ = ReadEnd::EndOfFile;
      return std::nullopt;
    }
    span.text = bytes;  // the last line, without a line end
    span.next = offset + bytes.size();
  } else if (bytes[stop] == kCtrlZ) {
    // The Ctrl-Z stays unread, so every later read stops at it again.
    if (stop == 0) {
      end_ = ReadEnd::EndOfFile;
      return std::nullopt;
    }
    span.text = bytes.substr(0, stop);
    span.next = offset + stop;
  } else {
    span.text = bytes.substr(0, stop);
    if (!span.text.empty() && span.text.back() == '\r') span.text.remove_suffix(1);
    span.next = offset + stop + 1;
  }
  span.tooLong = span.text.size() > kMaxBatchLine;
  span.text = span.text.substr(0, kMaxBatchLine);
  return span;
}

std::optional<BatchFileReader::Span> BatchFileReader::longLineAt(std::uint64_t offset) {
  LineBuilder builder;
  bool byLineFeed = false;
  std::uint64_t at = offset;
  for (;;) {
    if (!fillWindow(at, kWindow)) return std::nullopt;
    const std::string_view fresh(window_.get(), windowSize_);
    const std::size_t stop = fresh.empty() ? std::string_view::npos : findStop(fresh);
    if (stop == std::string_view::npos) {
      if (fresh.empty()) break;  // the physical end
      builder.add(fresh);
      at += fresh.size();
      continue;
    }
    builder.add(fresh.substr(0, stop));
    at += stop;
    byLineFeed = fresh[stop] == '\n';
    if (byLineFeed) ++at;  // a Ctrl-Z is never consumed
    break;
  }
  BatchLine line = builder.finish(byLineFeed);
  longLine_ = std::move(line.text);
  return Span{longLine_, line.tooLong, at};
}

std::optional<BatchLine> BatchFileReader::read() {
  if (!ready()) return std::nullopt;
  const std::optional<Span> span = lineAt(position_);
  if (!span) return std::nullopt;
  BatchLine line{std::string(span->text), span->tooLong};
  position_ = span->next;
  known_ = std::max(known_, position_);
  return line;
}

bool BatchFileReader::buildIndex() {
  std::vector<LabelLine> labels;
  std::uint64_t offset = 0;
  while (const std::optional<Span> span = lineAt(offset)) {
    if (const std::optional<std::string_view> name = labelView(span->text)) {
      labels.push_back({labelHash(*name), offset});
    }
    offset = span->next;
  }
  if (end_ != ReadEnd::EndOfFile) return false;
  std::sort(labels.begin(), labels.end());
  labels.shrink_to_fit();
  labels_ = std::move(labels);
  return true;
}

bool BatchFileReader::seekLabel(std::string_view label) {
  if (label.empty()) {
    end_ = ReadEnd::EndOfFile;
    return false;
  }
  if (!ready()) return false;
  if (!labels_ && !buildIndex()) return false;
  const std::uint64_t hash = labelHash(label);
  // The lines of names with this hash, in the order of the file: the first that names the label
  // is the one (another name with the same hash is passed over).
  for (auto at = std::lower_bound(labels_->begin(), labels_->end(), LabelLine{hash, 0});
       at != labels_->end() && at->nameHash == hash; ++at) {
    const std::optional<Span> span = lineAt(at->start);
    if (!span) return false;
    const std::optional<std::string_view> name = labelView(span->text);
    if (name && sameIgnoringCase(*name, label)) {
      position_ = span->next;
      known_ = std::max(known_, position_);
      return true;
    }
  }
  end_ = ReadEnd::EndOfFile;
  return false;
}

void BatchFileReader::release() {
  if (fd_ < 0) return;
  // The bytes read since the file was opened are remembered now, while they are still the ones
  // that were read: from the window when it holds them all, else from the file.
  if (hashed_ < known_ && windowSize_ > 0 && windowStart_ <= hashed_ &&
      known_ <= windowStart_ + windowSize_) {
    const std::size_t skip = static_cast<std::size_t>(hashed_ - windowStart_);
    hash_ = hashOn(
        hash_, std::string_view(window_.get() + skip, static_cast<std::size_t>(known_ - hashed_)));
    hashed_ = known_;
  }
  for (std::uint64_t offset = hashed_; offset < known_ && !lost_;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, known_ - offset));
    const ssize_t got = readAt(fd_, window_.get(), want, offset);
    if (got <= 0) {
      lost_ = true;
      break;
    }
    hash_ = hashOn(hash_, std::string_view(window_.get(), static_cast<std::size_t>(got)));
    offset += static_cast<std::uint64_t>(got);
  }
  hashed_ = known_;
  closeFile();
}

}  // namespace tv::shell

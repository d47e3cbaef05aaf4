#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tv::shell {

// The most of one batch line the reader keeps. A longer line is read up to here, the rest is
// skipped to its line end, and the line is refused as too long: a hostile file cannot make the
// interpreter hold it whole.
inline constexpr std::size_t kMaxBatchLine = 4096;

// One line of a batch file without its line end.
struct BatchLine {
  std::string text;      // at most kMaxBatchLine bytes
  bool tooLong = false;  // the line went on past kMaxBatchLine bytes
};

// Why a reader gave no line.
enum class ReadEnd {
  EndOfFile,  // the physical end, or a Ctrl-Z
  Missing,    // the file cannot be opened or read
  Rewritten,  // the bytes read so far are no longer in the file: someone else rewrote it
};

// The lines of one batch file, read one at a time from a remembered byte position.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line; nothing at the end of the file, when the file cannot be read, or when the
  // bytes already read have changed (`end` tells which).
  virtual std::optional<BatchLine> read() = 0;
  // Searches from the first byte for the first line whose text `matches`; the next read is the
  // line after it. False when no line matches or the file cannot be read (`end` tells which).
  virtual bool seek(const std::function<bool(std::string_view)>& matches) = 0;
  virtual ReadEnd end() const = 0;
};

// One line cut from the front of `bytes`: CR LF or LF alone ends it, a Ctrl-Z ends the file.
struct LineCut {
  std::optional<std::string> text;  // nothing when the file ends at the front of `bytes`
  std::size_t consumed = 0;         // bytes to move on by; a Ctrl-Z is never consumed
};
LineCut cutLine(std::string_view bytes);

// Collects the bytes of one line in bounded memory: past kMaxBatchLine bytes only the fact that
// there were more is kept.
class LineBuilder {
 public:
  void add(std::string_view bytes);
  // The line so far; `byLineFeed` when an LF ended it (its CR is then no part of the text).
  BatchLine finish(bool byLineFeed);

 private:
  std::string text_;
  bool overflow_ = false;
};

// A running FNV-1a hash: the reader remembers the bytes it has read by their length and hash.
inline constexpr std::uint64_t kHashStart = 14695981039346656037ULL;
std::uint64_t hashOn(std::uint64_t hash, std::string_view bytes);

// The reader of a batch file on disk. For every line the file is opened again, read from the
// remembered position up to the line end and closed before the line is carried out, so a program
// that the batch starts may rewrite it and the batch goes on at the same byte position. The bytes
// read so far (always a head of the file) must still be there on every reopening; when they are
// not, someone else rewrote the batch and it ends. A rewrite of the bytes not yet read (the
// chooser writing after byte 60 while the batch waits there) is what the launch road needs.
class BatchFileReader final : public LineReader {
 public:
  explicit BatchFileReader(std::filesystem::path hostFile) : hostFile_(std::move(hostFile)) {}

  std::optional<BatchLine> read() override;
  bool seek(const std::function<bool(std::string_view)>& matches) override;
  ReadEnd end() const override { return end_; }

  std::size_t position() const { return static_cast<std::size_t>(position_); }

 private:
  // What identifies the file's contents without reading them: a file with the same stamp as the
  // one whose head was last checked still holds that head, unless the stamp was taken so soon
  // after a change that a later change could leave it the same (`trusted` false).
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool trusted = false;
  };

  // The remembered head grown by the bytes consumed past it while a line is read or a label
  // searched; it becomes the head once the position moves on.
  struct HeadExtension {
    std::uint64_t hash;
    std::uint64_t end;
    void consume(std::uint64_t offset, std::string_view bytes) {
      const std::uint64_t last = offset + bytes.size();
      if (last <= end) return;
      hash = hashOn(hash, bytes.substr(static_cast<std::size_t>(end - offset)));
      end = last;
    }
  };

  int open();
  void moveTo(std::uint64_t position, const HeadExtension& head);
  // True when the file open at `fd` still begins with the bytes read so far.
  bool headUnchanged(int fd);

  std::filesystem::path hostFile_;
  std::uint64_t position_ = 0;
  std::uint64_t known_ = 0;  // bytes [0, known_) have been read, remembered by `hash_`
  std::uint64_t hash_ = kHashStart;
  Stamp stamp_;
  ReadEnd end_ = ReadEnd::EndOfFile;
};

}  // namespace tv::shell

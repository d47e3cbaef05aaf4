#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // Finds the first ":label" line that sets `label` (compared as DOS compares names); the next
  // read is the line after it. False when no line sets it or the file cannot be read (`end`
  // tells which).
  virtual bool seekLabel(std::string_view label) = 0;
  // Something that may change the file (a program, a COPY) runs next: the reader lets go of it,
  // and the next read or seek opens it anew.
  virtual void release() = 0;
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

// The reader of a batch file on disk. The file is opened again for the first line after every
// release (a program or a COPY ran) and read from the remembered position, so a program that the
// batch starts may rewrite it and the batch goes on at the same byte position. Until the next
// release nothing in the run can change the file, so lines come from a window of it read in one
// go, and labels from one index of the file as it is then. The bytes read so far (always a head
// of the file) must still be there on every reopening; when they are not, someone else rewrote
// the batch and it ends. A rewrite of the bytes not yet read (the chooser writing after byte 60
// while the batch waits there) is what the launch road needs. Memory stays bounded by the window
// and the labels, whatever the length of the file.
class BatchFileReader final : public LineReader {
 public:
  explicit BatchFileReader(std::filesystem::path hostFile);
  BatchFileReader(const BatchFileReader&) = delete;
  BatchFileReader& operator=(const BatchFileReader&) = delete;
  ~BatchFileReader() override;

  std::optional<BatchLine> read() override;
  bool seekLabel(std::string_view label) override;
  void release() override;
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

  // One line of the open file: its text (at most kMaxBatchLine bytes) and where the next begins.
  struct Span {
    std::string_view text;
    bool tooLong = false;
    std::uint64_t next = 0;
  };

  // Opens the file when it is not open and checks its head; false when the batch cannot go on.
  bool ready();
  // True when the file open at `fd` still begins with the bytes read so far.
  bool headUnchanged(int fd);
  // The line that begins at `offset`; nothing at the end of the file or when it cannot be read.
  std::optional<Span> lineAt(std::uint64_t offset);
  std::optional<Span> longLineAt(std::uint64_t offset);
  bool fillWindow(std::uint64_t offset, std::size_t size);
  bool buildIndex();
  void closeFile();

  std::filesystem::path hostFile_;
  std::uint64_t position_ = 0;
  std::uint64_t known_ = 0;   // bytes [0, known_) have been read
  std::uint64_t hashed_ = 0;  // bytes [0, hashed_) are remembered by `hash_`
  std::uint64_t hash_ = kHashStart;
  bool lost_ = false;  // the bytes read could not be remembered
  Stamp stamp_;
  ReadEnd end_ = ReadEnd::EndOfFile;

  int fd_ = -1;  // open from the first read after a release to the next release
  std::unique_ptr<char[]> window_;
  std::uint64_t windowStart_ = 0;
  std::size_t windowSize_ = 0;
  std::string longLine_;  // a line longer than the window, as far as it is kept
  // Every ":label" line of the file as it is while open, by the hash of its name (case folded)
  // and then its place: a few bytes a label, whatever the names. Made at the first GOTO.
  struct LabelLine {
    std::uint64_t nameHash;
    std::uint64_t start;
    auto operator<=>(const LabelLine&) const = default;
  };
  std::optional<std::vector<LabelLine>> labels_;
};

}  // namespace tv::shell

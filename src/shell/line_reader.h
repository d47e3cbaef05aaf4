#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tv::shell {

// The lines of one batch file, read one at a time from a remembered byte position.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line without its line end; nothing at the end of the file, at a Ctrl-Z, or when
  // the file cannot be read (then `missing` tells).
  virtual std::optional<std::string> read() = 0;
  // Back to the first byte, where GOTO starts its search.
  virtual void rewind() = 0;
  virtual bool missing() const = 0;
};

// One line cut from the front of `bytes`: CR LF or LF alone ends it, a Ctrl-Z ends the file.
struct LineCut {
  std::optional<std::string> text;  // nothing when the file ends at the front of `bytes`
  std::size_t consumed = 0;         // bytes to move on by; a Ctrl-Z is never consumed
};
LineCut cutLine(std::string_view bytes);

// The reader of a batch file on disk. For every line the file is opened again, read from the
// remembered position up to the line end and closed before the line is carried out, so a program
// that the batch starts may rewrite it and the batch goes on at the same byte position.
class BatchFileReader final : public LineReader {
 public:
  explicit BatchFileReader(std::filesystem::path hostFile) : hostFile_(std::move(hostFile)) {}

  std::optional<std::string> read() override;
  void rewind() override { position_ = 0; }
  bool missing() const override { return missing_; }

  std::size_t position() const { return position_; }

 private:
  std::filesystem::path hostFile_;
  std::size_t position_ = 0;
  bool missing_ = false;
};

}  // namespace tv::shell

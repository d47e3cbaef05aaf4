#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_text.h"
#include "shell/line_reader.h"

namespace {

// The bounded line collector, fed in two pieces, must keep what cutting the whole line keeps.
void checkLineBuilder(std::string_view raw, const std::string& cut, bool byLineFeed) {
  tv::shell::LineBuilder builder;
  const std::size_t split = raw.size() / 3;
  builder.add(raw.substr(0, split));
  builder.add(raw.substr(split));
  const tv::shell::BatchLine line = builder.finish(byLineFeed);
  const bool tooLong = cut.size() > tv::shell::kMaxBatchLine;
  if (line.tooLong != tooLong || line.text != cut.substr(0, tv::shell::kMaxBatchLine)) {
    std::abort();
  }
}

}  // namespace

// Batch files come from users' disks: any bytes must cut into lines and parse without faults.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> arguments = {"TV.BAT", "LETTER.TXT", "", "%1"};
  const std::string tail(bytes.substr(0, 200));
  (void)tv::shell::slashCLine({"/C", "A", "B"}, tail.c_str(),
                              [](std::string_view word) { return std::string(word) + "/"; });
  while (!bytes.empty()) {
    const tv::shell::LineCut cut = tv::shell::cutLine(bytes);
    if (!cut.text || cut.consumed == 0 || cut.consumed > bytes.size()) break;
    const std::string_view raw = bytes.substr(0, cut.consumed);
    const bool byLineFeed = !raw.empty() && raw.back() == '\n';
    checkLineBuilder(byLineFeed ? raw.substr(0, raw.size() - 1) : raw, *cut.text, byLineFeed);
    bytes.remove_prefix(cut.consumed);

    const std::string line = tv::shell::substituteArguments(*cut.text, arguments);
    const tv::shell::BatchLineText stripped = tv::shell::stripEchoPrefix(line);
    (void)tv::shell::labelName(stripped.text);
    const tv::shell::Command command = tv::shell::parseCommand(stripped.text);
    (void)tv::shell::driveChange(command);
    (void)tv::shell::parseEcho(command.tail);
    (void)tv::shell::gotoLabel(command.tail);
    (void)tv::shell::splitWords(command.tail);
    if (auto condition = tv::shell::parseCondition(command.tail)) {
      (void)tv::shell::parseCommand(condition->command);
    }
  }
  return 0;
}

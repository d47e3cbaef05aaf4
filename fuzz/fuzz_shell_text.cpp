#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_text.h"
#include "shell/line_reader.h"

// Batch files come from users' disks: any bytes must cut into lines and parse without faults.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> arguments = {"TV.BAT", "LETTER.TXT", "", "%1"};
  while (!bytes.empty()) {
    const tv::shell::LineCut cut = tv::shell::cutLine(bytes);
    if (!cut.text || cut.consumed == 0 || cut.consumed > bytes.size()) break;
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

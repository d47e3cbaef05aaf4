#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/desktop_entries.h"
#include "desktop/mailcap.h"
#include "host/text.h"

// Desktop entries and mailcap files come from packages and users' homes. Any bytes must parse
// without faults, and what an entry would offer never holds a control character or a word that
// a command tail cannot carry.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tv::desktop::DesktopEntry entry =
      tv::desktop::parseDesktopEntry("[Desktop Entry]\nExec=" + std::string(bytes) + "\n");
  for (std::size_t i = 0; i < entry.exec.size(); ++i) {
    const std::string& word = entry.exec[i];
    if (tv::host::holdsControlCharacter(word) || word.find('\t') != std::string::npos) std::abort();
  }
  for (const tv::desktop::MailcapEntry& line : tv::desktop::parseMailcap(bytes)) {
    if (tv::host::holdsControlCharacter(line.command) || line.type.empty()) std::abort();
  }
  return 0;
}

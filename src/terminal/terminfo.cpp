// term.h names every capability as a macro; kept to this file, away from ordinary names.
#include "terminal/terminfo.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <tuple>

#include "host/text.h"
#include "os/posix.h"

namespace tv::host {

namespace {

// The system folder an empty TERMINFO_DIRS entry stands for, and the folders searched last, as
// the ncurses linked in was built (its tic -D and infocmp -D, asked when this was configured).
constexpr std::string_view kSystemFolder = TV_TERMINFO_SYSTEM;
constexpr std::string_view kBuiltInFolders = TV_TERMINFO_FOLDERS;

// ncurses reads no larger entry.
constexpr std::size_t kLargestEntry = 32768;
constexpr int kLegacyMagic = 0432;     // numbers of 16 bits
constexpr int kExtendedMagic = 01036;  // numbers of 32 bits

struct Description {
  std::vector<std::int8_t> booleans;
  std::vector<int> numbers;
  std::vector<std::int32_t> strings;  // offsets into table, negative where absent or cancelled
  std::string table;
};

std::optional<Description> gLoaded;

int little16(const std::string& bytes, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8));
}

int little32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

// The standard part of a compiled entry (its extended capabilities are of no use here); nothing
// when the bytes are not one.
std::optional<Description> parsed(const std::string& bytes) {
  if (bytes.size() < 12) return std::nullopt;
  const int magic = little16(bytes, 0);
  if (magic != kLegacyMagic && magic != kExtendedMagic) return std::nullopt;
  const int nameSize = little16(bytes, 2);
  const int booleanCount = little16(bytes, 4);
  const int numberCount = little16(bytes, 6);
  const int stringCount = little16(bytes, 8);
  const int tableSize = little16(bytes, 10);
  if (nameSize < 0 || booleanCount < 0 || numberCount < 0 || stringCount < 0 || tableSize < 0) {
    return std::nullopt;
  }
  const std::size_t numberWidth = magic == kExtendedMagic ? 4 : 2;
  std::size_t at = 12 + static_cast<std::size_t>(nameSize);
  const std::size_t booleansAt = at;
  at += static_cast<std::size_t>(booleanCount);
  at += at % 2;  // numbers start on an even byte
  const std::size_t numbersAt = at;
  at += static_cast<std::size_t>(numberCount) * numberWidth;
  const std::size_t stringsAt = at;
  at += static_cast<std::size_t>(stringCount) * 2;
  const std::size_t tableAt = at;
  if (tableAt + static_cast<std::size_t>(tableSize) > bytes.size()) return std::nullopt;

  Description description;
  description.booleans.reserve(static_cast<std::size_t>(booleanCount));
  for (int i = 0; i < booleanCount; ++i) {
    description.booleans.push_back(
        static_cast<std::int8_t>(bytes[booleansAt + static_cast<std::size_t>(i)] == 1));
  }
  description.numbers.reserve(static_cast<std::size_t>(numberCount));
  for (int i = 0; i < numberCount; ++i) {
    const std::size_t place = numbersAt + static_cast<std::size_t>(i) * numberWidth;
    const int value = numberWidth == 4 ? little32(bytes, place) : little16(bytes, place);
    description.numbers.push_back(value < 0 ? -1 : value);
  }
  description.table = bytes.substr(tableAt, static_cast<std::size_t>(tableSize));
  description.strings.reserve(static_cast<std::size_t>(stringCount));
  for (int i = 0; i < stringCount; ++i) {
    const int offset = little16(bytes, stringsAt + static_cast<std::size_t>(i) * 2);
    // A string must end inside the table.
    const bool inside =
        offset >= 0 && offset < tableSize &&
        description.table.find('\0', static_cast<std::size_t>(offset)) != std::string::npos;
    description.strings.push_back(inside ? offset : -1);
  }
  return description;
}

// The environment's say in the search, which ncurses does not take from a program running with
// another's rights.
bool environmentCounts() { return ::getuid() == ::geteuid() && ::getgid() == ::getegid(); }

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The entry's file in a folder, where the database keeps it: under its first letter, or that
// letter in hex on file systems that fold case.
std::optional<std::string> entryIn(const std::string& folder, const std::string& name) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(name.front());
  for (const std::string& leaf :
       {std::string(1, name.front()), std::string{kHex[first >> 4], kHex[first & 15]}}) {
    // One byte more than ncurses reads tells an entry that is too large.
    std::optional<std::string> bytes =
        os::readRegularFile(folder + "/" + leaf + "/" + name, kLargestEntry + 1);
    if (bytes && !bytes->empty() && bytes->size() <= kLargestEntry) return bytes;
  }
  return std::nullopt;
}

enum class Section { Booleans, Numbers, Strings };

// Where each standard capability name sits in its section. The strings, over four hundred, go
// through an open-addressed table made once; the few booleans and numbers are looked through.
class NameIndex {
 public:
  NameIndex() {
    slots_.fill(-1);
    for (int index = 0; strnames[index] != nullptr; ++index) {
      std::size_t at = hash(strnames[index]);
      while (slots_[at] >= 0) at = (at + 1) % kSlots;
      slots_[at] = static_cast<std::int16_t>(index);
    }
  }

  // The capability's place in its section, or -1 when the name is none of that section's.
  int find(std::string_view name, Section section) const {
    if (section == Section::Strings) {
      for (std::size_t at = hash(name); slots_[at] >= 0; at = (at + 1) % kSlots) {
        if (name == strnames[slots_[at]]) return slots_[at];
      }
      return -1;
    }
    const char* const* const listed = section == Section::Booleans ? boolnames : numnames;
    for (int index = 0; listed[index] != nullptr; ++index) {
      if (name == listed[index]) return index;
    }
    return -1;
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  // The length and the first two and the last byte tell the names apart well enough; a hash of
  // every byte of the four hundred names was a tenth of setting the terminal up.
  static std::size_t hash(std::string_view name) {
    if (name.empty()) return 0;
    const auto byte = [name](std::size_t at) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(name[at]));
    };
    const std::uint32_t value = static_cast<std::uint32_t>(name.size()) | byte(0) << 8 |
                                byte(name.size() > 1 ? 1 : 0) << 16 | byte(name.size() - 1) << 24;
    return (value * 0x9E3779B1u) >> 22;
  }
  std::array<std::int16_t, kSlots> slots_;
};

const NameIndex& names() {
  static const NameIndex index;
  return index;
}

// The size as setupterm leaves it where the terminal tells none of its own (which the device
// asks it first): the environment's, else the description's, else 80 by 24.
void settleSize(Description& description) {
  for (const auto& [capability, variableName, fallback] :
       {std::tuple{"cols", "COLUMNS", 80}, std::tuple{"lines", "LINES", 24}}) {
    const auto index = static_cast<std::size_t>(names().find(capability, Section::Numbers));
    if (description.numbers.size() <= index) description.numbers.resize(index + 1, -1);
    int& number = description.numbers[index];
    const std::string given = variable(variableName);
    char* end = nullptr;
    const long value = std::strtol(given.c_str(), &end, 10);
    if (!given.empty() && *end == '\0' && value > 0 && value <= 0x7fff) {
      number = static_cast<int>(value);
    } else if (number <= 0) {
      number = fallback;
    }
  }
}

// The folders searched for a description, in order: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS
// (an empty entry being the system folder), then those ncurses was built with; each once.
std::vector<std::string> terminfoFolders() {
  std::vector<std::string> folders;
  const auto add = [&folders](std::string folder) {
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  };
  if (environmentCounts()) {
    add(variable("TERMINFO"));
    if (const std::string home = variable("HOME"); !home.empty()) add(home + "/.terminfo");
    if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr) {
      for (const std::string_view entry : splitAt(dirs, ':')) {
        add(std::string(entry.empty() ? kSystemFolder : entry));
      }
    }
  }
  for (const std::string_view folder : splitAt(kBuiltInFolders, ':')) add(std::string(folder));
  return folders;
}

}  // namespace

bool loadTerminfo() {
  unloadTerminfo();
  std::string name = variable("TERM");
  if (name.empty()) name = "unknown";  // what ncurses looks for then
  if (name == "." || name == ".." || name.find('/') != std::string::npos) return false;
  for (const std::string& folder : terminfoFolders()) {
    if (const std::optional<std::string> bytes = entryIn(folder, name)) {
      gLoaded = parsed(*bytes);
      if (gLoaded) {
        settleSize(*gLoaded);
        return true;
      }
    }
  }
  return false;
}

void unloadTerminfo() { gLoaded.reset(); }

const char* terminfoString(std::string_view name) {
  const int index = names().find(name, Section::Strings);
  if (!gLoaded || index < 0 || static_cast<std::size_t>(index) >= gLoaded->strings.size()) {
    return nullptr;
  }
  const std::int32_t offset = gLoaded->strings[static_cast<std::size_t>(index)];
  return offset < 0 ? nullptr : gLoaded->table.c_str() + offset;
}

int terminfoNumber(std::string_view name) {
  const int index = names().find(name, Section::Numbers);
  if (index < 0) return -2;
  if (!gLoaded || static_cast<std::size_t>(index) >= gLoaded->numbers.size()) return -1;
  return gLoaded->numbers[static_cast<std::size_t>(index)];
}

int terminfoFlag(std::string_view name) {
  const int index = names().find(name, Section::Booleans);
  if (index < 0) return -1;
  if (!gLoaded || static_cast<std::size_t>(index) >= gLoaded->booleans.size()) return 0;
  return gLoaded->booleans[static_cast<std::size_t>(index)];
}

}  // namespace tv::host

#include "control/list_commands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "console/console.h"
#include "host/cell_buffer.h"
#include "host/drives.h"
#include "host/text.h"
#include "launch/list_fields.h"
#include "os/search_path.h"
#include "screen/buttons.h"
#include "screen/frame.h"
#include "screen/list_view.h"
#include "state/layout.h"
#include "state/run_state.h"

namespace tv {

namespace {

namespace fs = std::filesystem;

// The box closes and the buttons come back, as before New.
void closeNewBox() {
  drawButtonStrip();
  drawButtons();
}

// A text New does not take launches nothing: the user hears it, and the run goes on as after
// an empty line.
void refuseNewText() {
  beep();
  closeNewBox();
}

// A typed text as the host spells it: the line editor gives code page 437 characters, the host
// spells names in UTF-8.
std::string hostSpelling(std::string_view typed) {
  std::string hostName;
  for (const char c : typed) hostName += host::cp437ToUtf8(static_cast<std::uint8_t>(c));
  return hostName;
}

// The DOS path of the host file a typed text names ("/usr/bin/cat" is Z:\usr\bin\cat), or empty
// when it names none.
std::string dosPathOfHostFile(std::string_view typed) {
  const fs::path path = fs::path(hostSpelling(typed)).lexically_normal();
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return {};
  return host::processDrives().toDos(path);
}

// A text that could only be a program's name, as a shell looks one up on PATH.
bool isBareName(std::string_view text) {
  return !text.empty() && text.find_first_of("\\/:") == std::string::npos;
}

// The DOS path of the program a bare name finds on PATH, or empty when it finds none. Relative
// folders of PATH are left out: the chooser stands in C:\, not where the user typed the command.
std::string dosPathOnSearchPath(std::string_view name) {
  const char* searchPath = std::getenv("PATH");
  if (searchPath == nullptr) return {};
  const std::optional<fs::path> found = os::findProgram(
      hostSpelling(name), os::searchFolders(searchPath, os::RelativeFolders::LeftOut));
  if (!found) return {};
  return host::processDrives().toDos(found->lexically_normal());
}

// The slot of the entry the text duplicates (letter case aside), which then becomes nextFree;
// 0 when it is new.
int listedSlot(const std::string& text) {
  const std::string typed = host::upperCased(text);
  const std::int16_t last = state.nextFree;
  for (std::int16_t i = 1; i <= last; ++i) {
    if (host::upperCased(entryAt(i)) == typed) {
      state.nextFree = i;
      return i;
    }
  }
  return 0;
}

// A typed text as a program and the words after it (`less -N`): DOS words are parted by blanks,
// so the program is the first; the words are kept as typed.
struct TypedCommand {
  std::string program;
  std::string words;  // empty when there are none
};

TypedCommand typedCommand(std::string_view text) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return {std::string(text), ""};
  const std::string_view rest = text.substr(blank);
  const std::size_t first = rest.find_first_not_of(' ');
  if (first == std::string_view::npos) return {std::string(text.substr(0, blank)), ""};
  return {std::string(text.substr(0, blank)),
          std::string(rest.substr(first, rest.find_last_not_of(' ') + 1 - first))};
}

// Whether the interpreter hands each of the words on to the program as typed.
bool carriedWords(std::string_view words) {
  for (const std::string_view word : host::splitAt(words, ' ')) {
    if (!word.empty() && !host::plainTailWord(word)) return false;
  }
  return true;
}

std::string withWords(std::string program, const std::string& words) {
  if (!words.empty()) program += " " + words;
  return program;
}

// Whether a new text looks like a program path, and the words after it reach the program as
// typed. A double quote would split the entry when the list file is read back.
bool takesNewText(const std::string& text) {
  const TypedCommand command = typedCommand(text);
  return command.program.find('\\') != std::string::npos && text.size() > 2 &&
         launch::entryMayHold(text) && carriedWords(command.words);
}

// A text that begins with "/" as its DOS text: the host file it names, else the host program
// its first word names followed by the words after it; empty when it is neither.
std::string dosTextOfHostText(std::string_view typed) {
  std::string dosPath = dosPathOfHostFile(typed);  // a host name may hold blanks
  if (!dosPath.empty()) return dosPath;
  const TypedCommand command = typedCommand(typed);
  if (command.words.empty() || !carriedWords(command.words)) return {};
  dosPath = dosPathOfHostFile(command.program);
  return dosPath.empty() ? dosPath : withWords(std::move(dosPath), command.words);
}

// Notes the deletion of the entry at `slot` for the save: an entry this run added is simply no
// longer added; any other is deleted by its text and which occurrence of that text it is.
void noteDeletion(int slot) {
  const std::string& text = entryAt(slot);
  for (auto added = state.addedEntries.begin(); added != state.addedEntries.end(); ++added) {
    if (*added == text) {
      state.addedEntries.erase(added);
      return;
    }
  }
  int occurrence = 0;
  for (int i = 1; i <= slot; ++i) {
    if (entryAt(i) == text) ++occurrence;
  }
  state.deletedEntries.push_back({text, occurrence});
}

}  // namespace

void addEntry() {
  drawNewBox();
  state.newEntryText = readLine();

  if (state.newEntryText.empty()) {
    closeNewBox();
    return;
  }
  if (state.newEntryText.starts_with('/')) {
    const std::string dosPath = dosTextOfHostText(state.newEntryText);
    if (dosPath.empty()) {
      refuseNewText();
      return;
    }
    state.newEntryText = dosPath;
  }

  int k = listedSlot(state.newEntryText);
  // A program's bare name, not listed as it stands, is the program PATH finds for it.
  if (const TypedCommand command = typedCommand(state.newEntryText);
      k == 0 && isBareName(command.program)) {
    const std::string dosPath = dosPathOnSearchPath(command.program);
    if (dosPath.empty() || !carriedWords(command.words)) {
      refuseNewText();
      return;
    }
    state.newEntryText = withWords(dosPath, command.words);
    k = listedSlot(state.newEntryText);
  }
  if (k == 0) {
    if (!takesNewText(state.newEntryText)) {
      refuseNewText();
      return;
    }
    entryAt(state.nextFree) = state.newEntryText;
    state.addedEntries.push_back(state.newEntryText);
    k = state.nextFree;
  }

  if (k <= layout::kListRows) {
    state.selRow = static_cast<std::int16_t>(k);
    state.topRow = 0;
  } else {
    state.selRow = layout::kListRows;
    state.topRow = static_cast<std::int16_t>(k - layout::kListRows);
  }
  drawList();
  state.key = "O";
}

void deleteEntry() {
  const int slot = state.selRow + state.topRow;
  std::string& designated = entryAt(slot);
  const bool removedOne = !designated.empty();
  if (removedOne) {
    noteDeletion(slot);
  } else if (slot == 1 && !entryAt(2).empty()) {
    // A blank entry 1 goes too, as the entries below move up: over another run's save, the
    // file's first blank entry is the one.
    state.deletedEntries.push_back({"", 1});
  }
  designated.clear();

  const std::int16_t last = state.nextFree;
  for (std::int16_t i = 1; i <= last; ++i) {
    if (entryAt(i).empty() && !entryAt(i + 1).empty()) {
      entryAt(i) = std::move(entryAt(i + 1));
      entryAt(i + 1).clear();
    }
  }

  if (state.selRow > 0) {
    --state.selRow;
    // Lowering it after emptying an empty slot would let a later New overwrite the last entry.
    if (state.nextFree > 1 && removedOne) {
      --state.nextFree;
    }
  }
  drawList();
}

}  // namespace tv

#include "lists/assoc_list.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/commands.h"
#include "console/console.h"
#include "console/fatal_stop.h"
#include "console/files.h"
#include "host/home.h"
#include "host/text.h"
#include "state/run_state.h"

namespace tv {

namespace {

std::string templateCopyCommand() {
  const std::string list = host::listFilePath(state.extension);
  return "If Not Exist " + list + " Copy " + std::string(host::kTemplateListPath) + " " + list;
}

bool fitsDosFileName(std::string_view name) {
  constexpr std::string_view kRefused = " \"*+,/:;<=>?[\\]|";
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 32 || kRefused.find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

void loadList() {
  // Refused before the copy command runs, so a bad name can neither create nor read a file.
  if (!fitsDosFileName(state.listName) || templateCopyCommand().size() > host::kMaxCommandLine) {
    fatalStop(host::DosError::BadFileName);
  }
  // A list file without a single byte was never saved (a save writes at least one line): it is
  // what a copy that failed on a full disk leaves, and the copy must be tried again.
  removeEmptyFile(host::listFilePath(state.extension));
  runCommand(templateCopyCommand());

  state.nextFree = 1;
  openInput(host::listFilePath(state.listName));
  while (!atEnd() && state.nextFree <= 99) {
    state.fieldText = readField();
    if (state.fieldText.empty() || state.fieldText[0] != ' ') {
      state.entries[static_cast<std::size_t>(state.nextFree)] = state.fieldText;
      ++state.nextFree;
    }
  }

  const std::string wanted = host::upperCased(state.programPath);
  const std::int16_t last = state.nextFree;
  // A double quote would split the entry when the list is read back: such a program is used
  // for this run only.
  bool listed = state.programPath.find('"') != std::string::npos;
  for (std::int16_t i = 1; i <= last && !listed; ++i) {
    listed = host::upperCased(state.entries[static_cast<std::size_t>(i)]) == wanted;
  }
  if (state.unreadRest.fd >= 0) ::close(state.unreadRest.fd);
  state.unreadRest = {};
  if (!atEnd()) {
    // The unread rest of a long list is saved back as it stands: a program listed there must
    // not be added again, or the file would grow by one line on every run with it.
    if (!listed && !wanted.empty()) {
      state.unreadRest = keepRemainder(wanted.size(), [&](std::string_view field, bool whole) {
        if (whole && !field.starts_with(' ') && host::upperCased(field) == wanted) listed = true;
      });
    } else {
      state.unreadRest = keepRemainder();
    }
  }
  closeFile();

  if (!listed) {
    state.entries[static_cast<std::size_t>(state.nextFree)] = state.programPath;
    ++state.nextFree;
  }
  for (std::int16_t i = state.nextFree; i <= 100; ++i) {
    state.entries[static_cast<std::size_t>(i)].clear();
  }
}

void saveList() {
  locate(1, 1);
  // Spelled ".dat": a list that is new on this save is created under that name.
  openOutput(std::string(host::kHomeFolder) + "\\" + state.listName + ".dat");
  writeLine("\"" + state.entries[1] + "\"");
  // Every entry, not only those before the first empty one: an empty field read from the file
  // must not cut off the entries after it.
  for (std::size_t i = 2; i < state.entries.size(); ++i) {
    if (!state.entries[i].empty()) {
      writeLine("\"" + state.entries[i] + "\"");
    }
  }
  if (!state.unreadRest.empty()) {
    writeRange(state.unreadRest);
    if (!rangeEndsWith(state.unreadRest, "\r\n")) writeLine("");
  }
  // The launch batch is written next, in the same folder: its folder sync covers this one too.
  closeFileBeforeNextSave();
}

}  // namespace tv

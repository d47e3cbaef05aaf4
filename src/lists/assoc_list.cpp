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
#include "host/dos_names.h"
#include "host/home.h"
#include "host/text.h"
#include "state/run_state.h"

namespace tv {

namespace {

std::string templateCopyCommand() {
  const std::string list = host::listFilePath(state.listName);
  return "If Not Exist " + list + " Copy " + std::string(host::kTemplateListPath) + " " + list;
}

bool fitsDosFileName(std::string_view name) {
  return name.find(' ') == std::string_view::npos && host::validDosComponent(name);
}

}  // namespace

namespace {

// Copies the template when the list is missing. A copy is the template byte for byte; one that
// failed midway (a full disk) leaves a shorter part that every later run would take for the
// user's own list and never copy again: it goes, and the run stops with the copy's message on
// the screen, to copy again next time.
void copyTemplateWhenMissing() {
  const std::string list = host::listFilePath(state.listName);
  const bool hadList = fileSize(list) >= 0;
  runCommand(templateCopyCommand());
  if (hadList) return;
  const std::int64_t copied = fileSize(list);
  if (copied >= 0 && copied < fileSize(host::kTemplateListPath)) {
    removeFile(list);
    fatalStop(host::DosError::DiskFull);
  }
  // A copy that failed and took its part away: its reason, not the missing list, is the news.
  if (copied < 0 && lastCommandFailure() != host::DosError::None) {
    fatalStop(lastCommandFailure());
  }
}

// Whether the program from the command line is among the entries read. A double quote would
// split it when the list is read back: such a program counts as listed, for this run only.
bool programListed() {
  const std::string wanted = host::upperCased(state.programPath);
  if (state.programPath.find('"') != std::string::npos) return true;
  for (std::int16_t i = 1; i <= state.nextFree; ++i) {
    if (host::upperCased(entryAt(i)) == wanted) return true;
  }
  return false;
}

// Keeps the unread rest of a long list for the save, which writes it back as it stands; a
// program listed there must not be added again, or the file would grow by one line on every run
// with it. True when it is listed there.
bool keepUnreadRest(bool listed) {
  if (state.unreadRest.fd >= 0) ::close(state.unreadRest.fd);
  state.unreadRest = {};
  if (atEnd()) return listed;
  const std::string wanted = host::upperCased(state.programPath);
  if (listed || wanted.empty()) {
    state.unreadRest = keepRemainder();
    return listed;
  }
  state.unreadRest = keepRemainder(wanted, [&](std::string_view field, bool whole) {
    if (whole && !field.starts_with(' ') && host::upperCased(field) == wanted) listed = true;
  });
  return listed;
}

}  // namespace

void loadList() {
  // Refused before the copy command runs, so a bad name can neither create nor read a file.
  if (!fitsDosFileName(state.listName) || templateCopyCommand().size() > host::kMaxCommandLine) {
    fatalStop(host::DosError::BadFileName);
  }
  copyTemplateWhenMissing();

  state.nextFree = 1;
  openInput(host::listFilePath(state.listName));
  while (!atEnd() && state.nextFree <= 99) {
    state.fieldText = readField();
    if (state.fieldText.empty() || state.fieldText[0] != ' ') {
      entryAt(state.nextFree) = state.fieldText;
      ++state.nextFree;
    }
  }
  const bool listed = keepUnreadRest(programListed());
  closeFile();

  if (!listed) {
    entryAt(state.nextFree) = state.programPath;
    ++state.nextFree;
  }
  for (std::int16_t i = state.nextFree; i <= 100; ++i) {
    entryAt(i).clear();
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

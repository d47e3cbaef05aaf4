#include "lists/assoc_list.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/commands.h"
#include "console/console.h"
#include "console/fatal_stop.h"
#include "console/files.h"
#include "host/dos_names.h"
#include "host/drives.h"
#include "host/home.h"
#include "host/text.h"
#include "launch/list_fields.h"
#include "os/file_stamp.h"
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
  if (!launch::entryMayHold(state.programPath)) return true;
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

// Empties the entry table. Only the slots that hold something: clearing an empty one would still
// write to its page, and most of the table's pages are the interpreter's until the chooser writes
// to them.
void clearEntries() {
  for (std::string& entry : state.entries) {
    if (!entry.empty()) entry.clear();
  }
  state.nextFree = 1;
}

// Reads the entries of the open list as the loader takes them: at most 99, a field that starts
// with a blank skipped. Every slot after them is empty.
void readEntries() {
  clearEntries();
  launch::takeEntries(
      []() -> const std::string* {
        if (atEnd()) return nullptr;
        state.fieldText = readField();
        return &state.fieldText;
      },
      [](const std::string& entry) {
        entryAt(state.nextFree) = entry;
        ++state.nextFree;
      });
}

void holdLoadedList() {
  if (state.loadedList.fd >= 0) ::close(state.loadedList.fd);
  state.loadedList = holdInput();
  state.deletedEntries.clear();
  state.addedEntries.clear();
}

std::string savedListPath() {
  // Spelled ".dat": a list that is new on this save is created under that name.
  return std::string(host::kHomeFolder) + "\\" + state.listName + ".dat";
}

void writeList() {
  openOutput(savedListPath());
  writeEntry(state.entries[1]);
  // Every entry, not only those before the first empty one: an empty field read from the file
  // must not cut off the entries after it.
  for (std::size_t i = 2; i < state.entries.size(); ++i) {
    if (!state.entries[i].empty()) {
      writeEntry(state.entries[i]);
    }
  }
  settleRange(state.unreadRest);
  if (!state.unreadRest.empty()) {
    writeRange(state.unreadRest);
    if (!rangeEndsWith(state.unreadRest, "\r\n")) writeLine("");
  }
  // The launch batch is written next, in the same folder: its folder sync covers this one too.
  closeFileBeforeNextSave();
}

void removeEntryAt(std::int16_t slot) {
  for (std::int16_t i = slot; i + 1 < state.nextFree; ++i) {
    entryAt(i) = std::move(entryAt(i + 1));
  }
  entryAt(state.nextFree - 1).clear();
  --state.nextFree;
}

// Takes the deleted entry from the list as read: the same occurrence of its text when there
// are as many, else the last one there; none when another run took them all.
void applyDeletion(const DeletedEntry& gone) {
  int seen = 0;
  std::int16_t last = 0;
  for (std::int16_t i = 1; i < state.nextFree; ++i) {
    if (entryAt(i) != gone.text) continue;
    last = i;
    if (++seen == gone.occurrence) break;
  }
  if (last > 0) removeEntryAt(last);
}

bool listedAmongEntries(const std::string& upper) {
  for (std::int16_t i = 1; i < state.nextFree; ++i) {
    if (host::upperCased(entryAt(i)) == upper) return true;
  }
  return false;
}

// The list file as it stands now, which another run has changed since this one loaded it, with
// this run's own changes applied: its entries and their order, the deleted ones taken away, the
// added ones at the end unless it lists them already (its unread rest included), and its unread
// rest. Read into the run state, as loadList reads, for writeList.
void applyOwnChangesToTheListAsItStands(bool listExists) {
  if (state.unreadRest.fd >= 0) ::close(state.unreadRest.fd);
  state.unreadRest = {};
  clearEntries();
  std::vector<std::string> wanted;
  for (const std::string& added : state.addedEntries) wanted.push_back(host::upperCased(added));
  std::vector<bool> inRest(wanted.size(), false);
  if (listExists) {
    openInput(host::listFilePath(state.listName));
    readEntries();
    if (!atEnd()) {
      state.unreadRest = keepRemainder(wanted, [&](std::string_view field, bool whole) {
        if (!whole || field.starts_with(' ')) return;
        const std::string upper = host::upperCased(field);
        for (std::size_t i = 0; i < wanted.size(); ++i) inRest[i] = inRest[i] || upper == wanted[i];
      });
    }
    closeFile();
  }
  for (const DeletedEntry& gone : state.deletedEntries) applyDeletion(gone);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (inRest[i] || listedAmongEntries(wanted[i])) continue;
    entryAt(state.nextFree) = state.addedEntries[i];
    ++state.nextFree;
  }
}

}  // namespace

void loadList() {
  const host::Drives::OneReading reading(host::processDrives());
  // Refused before the copy command runs, so a bad name can neither create nor read a file.
  if (!fitsDosFileName(state.listName) || templateCopyCommand().size() > host::kMaxCommandLine) {
    fatalStop(host::DosError::BadFileName);
  }
  copyTemplateWhenMissing();

  openInput(host::listFilePath(state.listName));
  holdLoadedList();
  readEntries();
  const bool listed = keepUnreadRest(programListed());
  closeFile();

  if (!listed) {
    entryAt(state.nextFree) = state.programPath;
    ++state.nextFree;
    state.addedEntries.push_back(state.programPath);
  }
  for (std::int16_t i = state.nextFree; i <= 100; ++i) {
    entryAt(i).clear();
  }
}

void saveList() {
  const host::Drives::OneReading reading(host::processDrives());
  locate(1, 1);
  // Under the lock no other run's save comes between the look at the file and the new one.
  lockSaves(savedListPath());
  const os::FileStamp now = fileStamp(savedListPath());
  if (now != state.loadedList.stamp) {
    // Another run saved the list since this one loaded it (or someone edited it): what it holds
    // now stays, and only what this run changed is applied to it; a run that changed nothing
    // leaves it alone.
    // A list removed meanwhile (to have the template again) has nothing left to delete from.
    if (state.addedEntries.empty() && (state.deletedEntries.empty() || !now.exists)) {
      unlockSaves();
      return;
    }
    applyOwnChangesToTheListAsItStands(now.exists);
  }
  writeList();
  unlockSaves();
}

}  // namespace tv

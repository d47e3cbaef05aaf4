#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "os/file_range.h"
#include "os/file_stamp.h"

namespace tv {

// An entry this run's Delete took from the list: its text, and which of the entries holding
// exactly that text it was (1 for the first), counted in the list as it stood then.
struct DeletedEntry {
  std::string text;
  int occurrence = 1;
  friend bool operator==(const DeletedEntry&, const DeletedEntry&) = default;
};

// Every variable that more than one routine of the chooser uses. Exactly one exists (`state`);
// it starts with every string empty and every integer 0.
struct RunState {
  // Command line and launch target.
  std::string commandLine;
  std::string programPath;
  std::string targetFile;
  std::string listName;  // the extension of the target, upper-cased: the list it uses

  // The association list: slots 0 to 1000; the list proper is 1 to nextFree - 1 and slot 0 stays
  // empty, so reads a little past the list (up to slot 102) stay inside the table.
  std::array<std::string, 1001> entries;
  std::int16_t nextFree = 0;

  // The list window and the buttons.
  std::int16_t selRow = 0;
  std::int16_t topRow = 0;
  std::int16_t buttonFocus = 0;
  std::array<std::string, 4> buttonLabels;
  std::int16_t nameFieldWidth = 0;

  // Input.
  std::string key;
  std::int16_t mouseButtons = 0;
  std::int16_t mouseX = 0;
  std::int16_t mouseY = 0;

  // Text buffers.
  std::string fieldText;
  std::string newEntryText;

  // The part of the list file past the fields that loadList read (it stops at 99 entries),
  // written back unchanged after the entries so that a save loses nothing. It stays in the file,
  // kept open, and is copied file to file: a long list is never held in memory.
  os::FileRange unreadRest;

  // The list file as loadList read it, held open: a save compares it with the file as it then
  // stands to know whether another run changed the list meanwhile.
  os::HeldFile loadedList;
  // This run's own changes to the list since loadList, which a save applies to the file as it
  // stands when another run changed it: the entries deleted, in order, and the entries added
  // (New, the program from the command line). An added entry that is deleted again is no
  // longer either.
  std::vector<DeletedEntry> deletedEntries;
  std::vector<std::string> addedEntries;
};

extern RunState state;

// Slot `slot` of the table. Every slot the chooser reaches lies inside it; one outside would be
// a fault, and throws std::out_of_range.
std::string& entryAt(int slot);

// Back to the state of program start; tests call it between runs.
void resetRunState();

}  // namespace tv

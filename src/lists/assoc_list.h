#pragma once

namespace tv {

// Creates the list file of `listName` from the template when it is missing, reads at most 99
// entries into `entries`, merges `programPath` into them and sets `nextFree`. A list name that
// no DOS file can carry ends the run with "Bad file name" before anything is touched.
void loadList();

// Writes the list back to its file: entry 1 even when empty, then every other non-empty entry,
// then the part of the file that loadList left unread.
void saveList();

}  // namespace tv

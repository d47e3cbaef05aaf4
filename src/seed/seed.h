#pragma once

#include <string>
#include <vector>

#include "desktop/places.h"
#include "host/drives.h"
#include "words/words.h"

namespace tv::app {

enum class Seeding {
  ListThere,     // the list exists: nothing was read or written
  NothingFound,  // the desktop data has no program for the type: the template copy makes it
  Written,       // the list was written
  NotWritten,    // it could not be written, or its name is one the chooser refuses
};

// How a desktop's command word finds its program: an absolute path that names a program (the
// path checked being exactly the one listed), or a name looked up in `folders`.
desktop::ProgramFinder desktopProgramFinder(std::vector<std::filesystem::path> folders);

// Starts the list of `listName` when it does not exist yet: the programs that the desktop data
// offers for the file named `fileName` (its host name; `content`, when given, is read for its
// type when the name gives none), each once, as its DOS path followed by the words it takes
// before the file, and then the template's entries; at most 99. Written whole under a
// temporary name and then given its own name only while no other file has it, so a list made
// meanwhile stays.
Seeding seedList(const host::Drives& drives, const std::string& listName,
                 const std::string& fileName, const desktop::Places& places,
                 const std::filesystem::path& content = {});

// The same for the list of tv's FILE word, with the places this environment names.
Seeding seedListFor(const host::Drives& drives, const LaunchWords& words);

// The entries that seedListFor would give the list, without writing anything: with `seeding`
// Written, the seeded ones; NothingFound, the template's (the chooser's copy of it makes the
// list); ListThere or NotWritten, none, as seedListFor would say.
std::vector<std::string> seedEntriesFor(const host::Drives& drives, const LaunchWords& words,
                                        Seeding& seeding);

}  // namespace tv::app

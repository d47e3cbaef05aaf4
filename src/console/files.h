#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "os/file_range.h"
#include "os/file_stamp.h"

namespace tv {

// The one sequential file channel: one open, then reads (atEnd before each) or writes, then
// closeFile. Every failure ends the program through the fatal stop. Input is read a block at a
// time, so a long file costs no more memory than the fields taken from it; its fields follow the
// list format of launch/list_fields.h, which tv reads lists with too.
void openInput(std::string_view path);
// Output replaces the file as a whole when it is closed. While what is written matches the file
// it replaces byte for byte, nothing is written at all: a save that changes nothing leaves the
// file as it is and costs no sync.
void openOutput(std::string_view path);
std::string readField();
bool atEnd();

// Called with a field of a stretch of list text; a field longer than the text looked for comes
// cut to its length, with `whole` false.
using FieldVisitor = std::function<void(std::string_view field, bool whole)>;

// Keeps the rest of the open input file, from the read position up to its end (a Ctrl-Z ends it
// too), open for writeRange instead of reading it into memory; nothing more can be read
// afterwards. `visit`, when given, sees the fields of the rest that may equal `lookFor` (upper
// case; compared ignoring the case of a to z): when the rest holds no such text anywhere, a field
// equal to it cannot be there, and no field is read at all.
os::FileRange keepRemainder(std::string_view lookFor = {}, const FieldVisitor& visit = nullptr);
// As keepRemainder, with the fields that may equal any of the texts of `lookFor`.
os::FileRange keepRemainder(std::span<const std::string> lookFor, const FieldVisitor& visit);
// Finds the end of a range kept with its end still open (the first Ctrl-Z from its beginning, or
// the physical end); a range whose end is known stays as it is.
void settleRange(os::FileRange& range);
// Whether the bytes of `range` end with `suffix`.
bool rangeEndsWith(const os::FileRange& range, std::string_view suffix);
// Writes the bytes of `range` to the output file exactly as they stand, file to file.
void writeRange(const os::FileRange& range);

// The size of the file in bytes, or -1 when there is none.
std::int64_t fileSize(std::string_view path);
// Removes the file; a file that is not there is no failure.
void removeFile(std::string_view path);

void writeLine(std::string_view text);
// Writes the line of a list entry, in the list format readField reads.
void writeEntry(std::string_view entry);
void closeFile();
// As closeFile, but the folder's record of the new name is made durable by the next closeFile
// of an output file (or the program's end): two saves in one folder then cost one folder sync.
void closeFileBeforeNextSave();
// As closeFile for a file that matters only until the program that reads it next has read it:
// it is not forced to the disk. One that only grows is completed in place with one write (a death
// leaves it as it was or whole); any other is put in place whole, as every save is. A save
// deferred by closeFileBeforeNextSave is made durable all the same.
void closeTransientFile();

// The open input file held past closeFile, with its stamp as it was opened (os::HeldFile).
os::HeldFile holdInput();
// The stamp of the file at `path` as it stands now (a link is followed, as an open follows it).
os::FileStamp fileStamp(std::string_view path);

// Saves of one file by runs side by side: a run locks the folder that holds the file a save of
// `path` replaces, and every other run's save there waits until unlockSaves (or the program's
// end, however it ends). A save is short; nothing waits for keys while the lock is held. Where
// the file system has no locks, saves go on without one. Until unlockSaves, fileStamp and
// openOutput given the same `path` name the file it named when the lock was taken.
void lockSaves(std::string_view path);
void unlockSaves() noexcept;

// At program end: closes the channel when a file is still open; an output file keeps what was
// written to it.
void closeOpenFile();
// For the fatal stop: closes the channel; an unfinished output file is thrown away, so the file
// it was to replace stays as it was.
void discardOpenFile() noexcept;

}  // namespace tv

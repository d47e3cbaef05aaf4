#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tv {

// The one sequential file channel: one open, then reads (atEnd before each) or writes, then
// closeFile. Every failure ends the program through the fatal stop.
void openInput(std::string_view path);
void openOutput(std::string_view path);
std::string readField();
bool atEnd();
// The bytes of the open input file from the read position up to its end (a Ctrl-Z ends it too),
// exactly as they stand; nothing more can be read afterwards.
std::string readRemainder();
// The fields of list text held in memory, as readField would read them one by one up to its end
// (a Ctrl-Z ends it too); blanks alone at the end make no field.
std::vector<std::string> fieldsOf(std::string_view bytes);
void writeLine(std::string_view text);
void closeFile();

// At program end: closes the channel when a file is still open; an output file keeps what was
// written to it.
void closeOpenFile();
// For the fatal stop: closes the channel; an unfinished output file is thrown away, so the file
// it was to replace stays as it was.
void discardOpenFile() noexcept;

}  // namespace tv

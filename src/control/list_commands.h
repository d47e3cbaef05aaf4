#pragma once

namespace tv {

// New: asks for a program path in a box over the button strip, maybe followed by words to pass
// before the file (`less -N`). An empty line puts the buttons back; any other line adds the
// path when it is new and looks like one, highlights it (or the entry it duplicates) and sets
// `key` to "O" so that the run ends as for Ok.
void addEntry();

// Delete: empties the designated entry, closes the gap and moves the highlight up one row.
void deleteEntry();

}  // namespace tv

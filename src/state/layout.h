#pragma once

// Where the chooser's screen puts each thing, in cells of the 80x25 screen (row 1 to 25,
// column 1 to 80). The screen draws from these and the mouse takes its zones from them, so what
// is drawn and what is clicked cannot drift apart.
namespace tv::layout {

inline constexpr int kTitleRow = 1;
inline constexpr int kTitleColumn = 32;

// The outer box: its frame on rows kBoxTop to kBoxBottom, with a blank column inside kBoxLeft and
// kBoxRight; the shadow falls on the column and the row after it.
inline constexpr int kBoxTop = 3;
inline constexpr int kBoxBottom = 21;
inline constexpr int kBoxLeft = 12;
inline constexpr int kBoxRight = 69;
inline constexpr int kShadowColumn = kBoxRight + 1;
inline constexpr int kShadowRow = kBoxBottom + 1;

// The Launch and Into fields, each ruled off below; their labels end a blank before them.
inline constexpr int kLaunchRow = kBoxTop + 1;
inline constexpr int kIntoRow = kLaunchRow + 2;
inline constexpr int kFieldColumn = 24;
// The width of the two fields and of the entries in the list.
inline constexpr int kFieldWidth = 44;

// The list window: kListRows rows from kListTop; each row is two blanks and then the entry.
inline constexpr int kListRows = 7;
inline constexpr int kListTop = 10;
inline constexpr int kListBottom = kListTop + kListRows - 1;
inline constexpr int kListColumn = 17;
inline constexpr int kListLastColumn = kListColumn + 2 + kFieldWidth - 1;
// How far PgUp and PgDn scroll.
inline constexpr int kPageStep = 6;

// The screen row of list window row `windowRow` (1 to kListRows), and back.
constexpr int screenRowOfListRow(int windowRow) { return kListTop + windowRow - 1; }
constexpr int listRowOfScreenRow(int screenRow) { return screenRow - kListTop + 1; }

// The Choices box around the list: its top line two rows above the list (a blank row between),
// its bottom line right below it.
inline constexpr int kChoicesTop = kListTop - 2;
inline constexpr int kChoicesBottom = kListBottom + 1;
inline constexpr int kChoicesLeft = kListColumn - 1;
inline constexpr int kChoicesInside = kListLastColumn - kListColumn + 1;

// The scroll bar right of the list: a track three columns wide on the list's rows but the last,
// its arrows in the middle column on the row above the list and on the list's last row.
inline constexpr int kTrackColumn = kListLastColumn + 1;
inline constexpr int kTrackTop = kListTop;
inline constexpr int kTrackBottom = kListBottom - 1;
inline constexpr int kArrowColumn = kTrackColumn + 1;
inline constexpr int kUpArrowRow = kListTop - 1;
inline constexpr int kDownArrowRow = kListBottom;

// The button strip under the Choices box, as wide as it; the New box takes its place.
inline constexpr int kStripTop = kChoicesBottom + 1;
inline constexpr int kStripBottom = kStripTop + 2;
inline constexpr int kStripLeft = kChoicesLeft;
inline constexpr int kStripWidth = kTrackColumn + 2 - kChoicesLeft + 1;

// The four buttons on the strip's middle row, each with its shadow on its right and below.
inline constexpr int kButtonCount = 4;
inline constexpr int kButtonRow = kStripTop + 1;
inline constexpr int kButtonWidth = 8;
inline constexpr int kButtonPitch = 12;
constexpr int buttonColumn(int button) { return kStripLeft + 3 + kButtonPitch * button; }

// Where the cursor is left when a click stands for a key.
inline constexpr int kClickCursorRow = kShadowRow + 1;
inline constexpr int kClickCursorColumn = 40;

}  // namespace tv::layout

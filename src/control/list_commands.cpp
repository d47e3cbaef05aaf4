#include "control/list_commands.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "console/console.h"
#include "host/text.h"
#include "screen/buttons.h"
#include "screen/frame.h"
#include "screen/list_view.h"
#include "state/run_state.h"

namespace tv {

namespace {

std::string& entryAt(int slot) { return state.entries[static_cast<std::size_t>(slot)]; }

std::string repeated(int count, char c) { return std::string(static_cast<std::size_t>(count), c); }

}  // namespace

void addEntry() {
  setColor(15, 7);
  locate(18, 16);
  putText("\xDA\xC4 New Program and Path: ");
  putText(repeated(24, '\xC4'));
  putText("\xBF");
  locate(19, 16);
  putText("\xB3");
  putText(repeated(48, ' '));
  putLine("\xB3");
  locate(20, 16);
  putText("\xC0");
  putText(repeated(48, '\xC4'));
  putLine("\xD9");

  setColor(0, 7);
  locate(19, 18);
  state.newEntryText = readLine();

  if (state.newEntryText.empty()) {
    drawButtonStrip();
    drawButtons();
    return;
  }

  const std::string typed = host::upperCased(state.newEntryText);
  int k = 0;
  const std::int16_t last = state.nextFree;
  for (std::int16_t i = 1; i <= last; ++i) {
    if (host::upperCased(entryAt(i)) == typed) {
      state.nextFree = i;
      k = i;
      break;
    }
  }
  if (k == 0) {
    // A double quote would split the entry when the list file is read back.
    const bool accepted = state.newEntryText.find('\\') != std::string::npos &&
                          state.newEntryText.size() > 2 &&
                          state.newEntryText.find('"') == std::string::npos;
    if (accepted) {
      entryAt(state.nextFree) = state.newEntryText;
    }
    k = state.nextFree;
  }

  if (k < 8) {
    state.selRow = static_cast<std::int16_t>(k);
    state.topRow = 0;
  } else {
    state.selRow = 7;
    state.topRow = static_cast<std::int16_t>(k - 7);
  }
  drawList();
  state.key = "O";
}

void deleteEntry() {
  std::string& designated = entryAt(state.selRow + state.topRow);
  const bool removedOne = !designated.empty();
  designated.clear();

  const std::int16_t last = state.nextFree;
  for (std::int16_t i = 1; i <= last; ++i) {
    if (entryAt(i).empty() && !entryAt(i + 1).empty()) {
      entryAt(i) = std::move(entryAt(i + 1));
      entryAt(i + 1).clear();
    }
  }

  if (state.selRow > 0) {
    --state.selRow;
    // Lowering it after emptying an empty slot would let a later New overwrite the last entry.
    if (state.nextFree > 1 && removedOne) {
      --state.nextFree;
    }
  }
  drawList();
}

}  // namespace tv

#include "screen/buttons.h"

#include "console/console.h"
#include "screen/glyphs.h"
#include "state/layout.h"
#include "state/run_state.h"

namespace tv {

using namespace layout;

void drawButtons() {
  for (int b = 0; b < kButtonCount; ++b) {
    const int left = buttonColumn(b);
    setColor(7, 0);
    locate(kButtonRow + 1, left + 1);
    putText(glyph::repeated(glyph::kLowerHalf, kButtonWidth));
    setColor(8, 0);
    locate(kButtonRow, left + kButtonWidth);
    putText(std::string{glyph::kUpperHalf});

    if (b == state.buttonFocus) {
      setColor(14, 4);
    } else {
      setColor(0, 7);
    }
    const std::string& caption = state.buttonLabels[static_cast<std::size_t>(b)];
    locate(kButtonRow, left);
    putText(caption);

    // Every character that upper-casing leaves alone is written again in bright white: the key
    // letter shows, and the blanks look as before.
    for (std::size_t k = 0; k < caption.size(); ++k) {
      const char c = caption[k];
      if (c >= 'a' && c <= 'z') continue;
      setColor(15);
      locate(kButtonRow, left + static_cast<int>(k));
      putText(std::string{c});
    }
  }
}

}  // namespace tv

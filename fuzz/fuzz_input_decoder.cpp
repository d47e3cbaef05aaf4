#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/cell_buffer.h"
#include "terminal/input_decoder.h"

// Whatever a terminal sends, the decoder yields only well-formed keys and on-screen mouse cells.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tv::host::InputDecoder decoder;
  // Odd inputs are polled as the terminal device polls, a run of drags at once.
  const bool newest = size % 2 == 1;
  int lastButtons = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // A byte 0xFF in the input stands for the Esc delay running out.
    if (data[i] == 0xFF) {
      decoder.timeOut();
    } else {
      decoder.add(data[i]);
    }
    while (decoder.hasKey()) {
      const std::string key = decoder.takeKey();
      const bool wellFormed = key.size() == 1 || (key.size() == 2 && key[0] == '\0');
      if (!wellFormed) std::abort();
    }
    while (decoder.hasMouse()) {
      const tv::host::MouseReport report =
          newest ? decoder.takeNewestMouse(lastButtons) : decoder.takeMouse();
      lastButtons = report.buttons;
      if (report.row < 1 || report.row > tv::host::kScreenRows || report.column < 1 ||
          report.column > tv::host::kScreenColumns || report.buttons < 0 || report.buttons > 7) {
        std::abort();
      }
    }
  }
  return 0;
}

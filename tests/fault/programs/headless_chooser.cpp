// The chooser on a headless device, for tests that run it as the launch batch starts it: the
// keys come from TV_TEST_KEYS, words parted by blanks ("Down", "Enter", "Esc", or text typed as
// it stands). An end signal is handled as the real chooser handles it.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "control/chooser.h"
#include "host/keys.h"
#include "launch/launch_guard.h"
#include "in_process.h"
#include "support/headless_device.h"

namespace {

extern "C" void onEndSignal(int signalNumber) {
  tv::launch::fireLaunchGuard();
  ::_exit(128 + signalNumber);
}

std::vector<std::string> keysFrom(const char* text) {
  std::vector<std::string> keys;
  std::istringstream words(text == nullptr ? "" : text);
  for (std::string word; words >> word;) {
    if (word == "Down") {
      keys.push_back(tv::keys::kDown);
    } else if (word == "Enter") {
      keys.push_back(tv::keys::kEnter);
    } else if (word == "Esc") {
      keys.push_back(tv::keys::kEsc);
    } else {
      for (const char c : word) keys.emplace_back(1, c);
    }
  }
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction end {};
  end.sa_handler = onEndSignal;
  sigfillset(&end.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signalNumber, &end, nullptr);
  static tv::host::HeadlessDevice device;
  device.pushKeys(keysFrom(std::getenv("TV_TEST_KEYS")));
  tv::attachDevice(device);
  tv::setProgramArguments(argc, argv);
  tv::app::runOwnInterpreterInProcess();
  tv::runChooser();
}

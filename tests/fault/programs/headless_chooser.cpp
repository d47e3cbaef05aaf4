// The chooser on a headless device, for tests that run it as the launch batch starts it: the
// keys come from TV_TEST_KEYS, words parted by blanks ("Down", "Enter", "Esc", or text typed as
// it stands). An end signal is handled as the real chooser handles it. With TV_TEST_OTHER_SAVE
// (a file) and TV_TEST_OTHER_SAVE_TO (a list), another run saves that list while this one waits
// for its first key, as a second chooser open on it would.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "chooser/in_process.h"
#include "console/console.h"
#include "control/chooser.h"
#include "host/keys.h"
#include "os/end_actions.h"
#include "support/headless_device.h"

namespace {

extern "C" void onEndSignal(int signalNumber) {
  tv::os::runEndActions(tv::os::EndOf::Process);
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

// The other run's save is a rename, as every save ends, made by a child: a preloaded fault shim
// counts and ends only the chooser's own calls.
void anotherRunSaves() {
  const char* made = std::getenv("TV_TEST_OTHER_SAVE");
  const char* list = std::getenv("TV_TEST_OTHER_SAVE_TO");
  if (made == nullptr || list == nullptr) return;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(std::rename(made, list) == 0 ? 0 : 1);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
}

class HeadlessDeviceBesideAnotherRun : public tv::host::HeadlessDevice {
 public:
  std::string pollKey() override {
    if (!otherRunSaved_) {
      otherRunSaved_ = true;
      anotherRunSaves();
    }
    return HeadlessDevice::pollKey();
  }

 private:
  bool otherRunSaved_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  struct sigaction end {};
  end.sa_handler = onEndSignal;
  sigfillset(&end.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signalNumber, &end, nullptr);
  static HeadlessDeviceBesideAnotherRun device;
  device.pushKeys(keysFrom(std::getenv("TV_TEST_KEYS")));
  tv::attachDevice(device);
  tv::setProgramArguments(argc, argv);
  tv::app::runOwnInterpreterInProcess();
  tv::runChooser();
}

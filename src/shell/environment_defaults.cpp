#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/text.h"
#include "os/retry.h"
#include "shell/shell.h"

extern char** environ;

namespace tv::shell {

namespace {

// The spelling of the process's variable that `name` finds: in capitals when there is one so
// spelled, else the first whose name is the same without regard to case.
std::optional<std::string> spellingOf(std::string_view name) {
  const std::string upper = host::upperCased(name);
  if (std::getenv(upper.c_str()) != nullptr) return upper;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    const std::string_view spelled(*entry, static_cast<std::size_t>(equals - *entry));
    if (host::sameIgnoringCase(spelled, name)) return std::string(spelled);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Environment::variable(std::string_view name) const {
  const std::optional<std::string> spelled = spellingOf(name);
  if (!spelled) return std::nullopt;
  const char* value = std::getenv(spelled->c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void Environment::setVariable(std::string_view name, std::string_view value) {
  const std::string spelled = spellingOf(name).value_or(host::upperCased(name));
  if (value.empty()) {
    ::unsetenv(spelled.c_str());
  } else {
    ::setenv(spelled.c_str(), std::string(value).c_str(), 1);
  }
}

std::vector<std::string> Environment::variables() const {
  std::vector<std::string> all;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    all.emplace_back(*entry);
  }
  return all;
}

void Environment::waitForKey() {
  termios saved{};
  const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios oneKey = saved;
    oneKey.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    oneKey.c_cc[VMIN] = 1;
    oneKey.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &oneKey);
  }
  char key = 0;
  os::retryOnInterrupt([&] { return ::read(STDIN_FILENO, &key, 1); });
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void Environment::clearScreen() { write("\x1b[H\x1b[2J"); }

}  // namespace tv::shell

// A stand-in command interpreter: reports how it was started, so tests can see what runCommand
// hands over and where its output lands. "RAW:" lines print their text with \r, \n and \t
// decoded instead.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void put(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      default:
        out += text[i];
        break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view line = argc > 2 ? argv[2] : "";
  if (line.starts_with("RAW:")) {
    put(1, decode(line.substr(4)));
    return 0;
  }
  std::string report = "ARGC=" + std::to_string(argc) + "\r\n";
  for (int i = 1; i < argc; ++i) report += "ARG" + std::to_string(i) + "=" + argv[i] + "\r\n";
  const char* tail = std::getenv("TAVELORN_CMDTAIL");
  report += std::string("TAIL=") + (tail != nullptr ? tail : "(unset)") + "\r\n";
  char byte = 0;
  report += ::read(0, &byte, 1) == 0 ? "STDIN=EOF\r\n" : "STDIN=DATA\r\n";
  put(1, report);
  put(2, "STDERR\r\n");
  return 3;
}

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Stands in for an editor in the end-to-end runs: writes down how it was started (its name,
// working directory and arguments) to the file named by E2E_RECORD, and ends; with E2E_CREATE
// set it also makes each file it was handed that is not there yet.
int main(int argc, char** argv) {
  const char* record = std::getenv("E2E_RECORD");
  if (record == nullptr) return 2;
  std::string name = argv[0];
  name = name.substr(name.find_last_of('/') + 1);
  char cwd[4096];
  std::string text = "program=" + name + "\n";
  text += std::string("cwd=") + (::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") + "\n";
  for (int i = 1; i < argc; ++i) text += std::string("arg=") + argv[i] + "\n";
  const char* tail = std::getenv("TAVELORN_CMDTAIL");
  text += std::string("tail=") + (tail != nullptr ? tail : "") + "\n";
  // tv's host-name map is for the interpreter and the chooser; a launched program never sees it.
  if (const char* names = std::getenv("TAVELORN_HOSTNAMES")) {
    text += std::string("hostnames=") + names + "\n";
  }
  // Nor the run's own launch batch.
  if (const char* batch = std::getenv("TAVELORN_BATCH"))
    text += std::string("batch=") + batch + "\n";
  // As an editor saving a new file: the file is made under the name it was handed.
  if (std::getenv("E2E_CREATE") != nullptr) {
    for (int i = 1; i < argc; ++i) {
      const int made = ::open(argv[i], O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (made >= 0) ::close(made);
    }
  }
  const int fd = ::open(record, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return 3;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok ? 0 : 4;
}

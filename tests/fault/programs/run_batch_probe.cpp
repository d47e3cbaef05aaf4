// Makes the launch batch of one run of tv in the prefix TAVELORN_PREFIX names, as tv does
// before its drives, prints the copy's host path, and removes it again as the run's end does.
// With the argument "hold" it keeps the run alive until its standard input ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "run/run_folder.h"

int main(int argc, char** argv) {
  const char* prefix = std::getenv("TAVELORN_PREFIX");
  if (prefix == nullptr) return 2;
  const tv::host::Result<std::unique_ptr<tv::app::RunBatch>> batch =
      tv::app::RunBatch::make(prefix);
  if (!batch) {
    std::fprintf(stderr, "%s\n", batch.failure().message.c_str());
    return 1;
  }
  std::printf("%s\n", (*batch)->file().c_str());
  std::fflush(stdout);
  if (argc > 1 && std::strcmp(argv[1], "hold") == 0) {
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
  }
  return 0;
}

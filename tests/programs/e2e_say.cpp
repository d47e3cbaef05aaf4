#include <cstdio>
#include <cstdlib>
#include <string>

// Stands in for a viewer whose output a script reads: prints its name and each argument on a
// line of its own to standard output, and ends with the status E2E_STATUS names (0 without it).
int main(int argc, char** argv) {
  std::string name = argv[0];
  name = name.substr(name.find_last_of('/') + 1);
  std::printf("%s\n", name.c_str());
  for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
  const char* status = std::getenv("E2E_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}

// Stands in for a program that a batch starts: appends how it was started (its arguments, its
// working directory, COMSPEC, TAVELORN_CMDTAIL, and TAVELORN_START_DIR when it has one) to the file
// that SHELL_RECORD_FILE names, one "KEY value" line each, ended by "END". Exits with
// SHELL_RECORD_EXIT (0 without it).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("SHELL_RECORD_FILE");
  if (record == nullptr) return 2;
  std::ofstream out(record, std::ios::app | std::ios::binary);
  out << "PROGRAM " << (argc > 0 ? argv[0] : "") << "\n";
  for (int i = 1; i < argc; ++i) out << "ARG " << argv[i] << "\n";
  char cwd[4096];
  out << "CWD " << (::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") << "\n";
  const char* tail = std::getenv("TAVELORN_CMDTAIL");
  out << "TAIL [" << (tail != nullptr ? tail : "(unset)") << "]\n";
  const char* comspec = std::getenv("COMSPEC");
  out << "COMSPEC " << (comspec != nullptr ? comspec : "(unset)") << "\n";
  // Meant for the interpreters under the first one only: a host program that has it is wrong.
  if (const char* start = std::getenv("TAVELORN_START_DIR")) out << "START " << start << "\n";
  out << "END\n";
  out.close();
  const char* code = std::getenv("SHELL_RECORD_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}

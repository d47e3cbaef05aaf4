// Stands in for the chooser on the launch road: notes its start in SHELL_RECORD_FILE, then
// rewrites the batch that started it the way the chooser does (a temporary file renamed over
// it): the first SHELL_REWRITE_KEEP bytes of SHELL_REWRITE_BATCH stay, the bytes of the file
// SHELL_REWRITE_APPEND follow.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const char* record = std::getenv("SHELL_RECORD_FILE");
  const char* batch = std::getenv("SHELL_REWRITE_BATCH");
  const char* keep = std::getenv("SHELL_REWRITE_KEEP");
  const char* append = std::getenv("SHELL_REWRITE_APPEND");
  if (record == nullptr || batch == nullptr || keep == nullptr || append == nullptr) return 2;
  {
    std::ofstream out(record, std::ios::app | std::ios::binary);
    out << "REWRITER";
    for (int i = 1; i < argc; ++i) out << " " << argv[i];
    const char* tail = std::getenv("TAVELORN_CMDTAIL");
    out << " TAIL [" << (tail != nullptr ? tail : "(unset)") << "]\n";
  }
  const std::string kept = slurp(batch).substr(0, std::strtoul(keep, nullptr, 10));
  const std::string temporary = std::string(batch) + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << kept << slurp(append);
    if (!out) return 3;
  }
  return std::rename(temporary.c_str(), batch) == 0 ? 0 : 4;
}

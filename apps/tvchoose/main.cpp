#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "chooser/chooser_program.h"
#include "host/drives.h"
#include "host/home.h"
#include "os/posix.h"

namespace {

void printHelp() {
  std::error_code error;
  const std::filesystem::path prefix =
      std::filesystem::absolute(tv::host::Drives::defaultPrefix(), error).lexically_normal();
  tv::os::writeAll(
      STDOUT_FILENO,
      "usage: tvchoose [PROGRAM] FILE\n"
      "       tvchoose -h | --help | --version\n"
      "The chooser of Tavelorn: shows the list of programs for FILE's extension in a\n"
      "full-screen 80x25 screen and rewrites the launch batch C:\\Tavelorn\\TV.Bat for the one\n"
      "picked. The batch starts it as C:\\Tavelorn\\TvChoose.EXE, a link to this program; run\n"
      "tv FILE to open a file with it.\n"
      "\n"
      "  -h, --help   show this help and exit\n"
      "  --version    show the version and exit\n"
      "\n"
      "Prefix: " +
          prefix.string() +
          " (TAVELORN_PREFIX, else ~/.tavelorn).\n"
          "Exit status: 0 when the batch is rewritten; 1 when the run stopped through a failure.\n"
          "See man tv.\n");
}

}  // namespace

int main(int argc, char** argv) {
  // As tv's and tvshell's: to standard output, with neither the prefix nor a terminal. Started
  // by the interpreter (which hands it the tail), every word is the batch's, never an option.
  if (argc >= 2 && std::getenv(std::string(tv::host::kCommandTailVariable).c_str()) == nullptr) {
    const std::string_view argument = argv[1];
    if (argument == "-h" || argument == "--help") {
      printHelp();
      return 0;
    }
    if (argument == "--version") {
      tv::os::writeAll(STDOUT_FILENO, "tvchoose (Tavelorn) " TV_VERSION "\n");
      return 0;
    }
  }
  return tv::app::runChooserProgram(argc, argv);
}

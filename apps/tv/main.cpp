#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "chooser/chooser_program.h"
#include "guard/terminal_guard.h"
#include "host/drives.h"
#include "host/home.h"
#include "host/host_names.h"
#include "launch/batch_file.h"
#include "os/posix.h"
#include "prefix/prefix.h"
#include "run/run_folder.h"
#include "runner/batch_runner.h"
#include "seed/listing.h"
#include "seed/seed.h"
#include "shell/posix_environment.h"
#include "shell/shell.h"
#include "terminal/terminal_device.h"
#include "terminal/terminal_signals.h"
#include "words/words.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: tv [PROGRAM] FILE\n"
    "       tv --first [PROGRAM] FILE\n"
    "       tv --list FILE\n"
    "       tv -h | --help | --version";

void complain(const std::string& text) { std::fprintf(stderr, "tv: %s\n", text.c_str()); }

int usageError(const std::string& text) {
  complain(text);
  std::fprintf(stderr, "%s\n", kUsage);
  return 2;
}

void printHelp() {
  std::error_code error;
  const fs::path prefix = fs::absolute(tv::host::Drives::defaultPrefix(), error).lexically_normal();
  std::printf(
      "%s\n"
      "Opens FILE with a program chosen from the list for its extension, in a full-screen\n"
      "chooser; PROGRAM, when given, is added to that list and offered first. FILE may be any\n"
      "host path, existing or not, or a file:// URI; PROGRAM is a path, or a name looked up on\n"
      "PATH. Other URLs are refused.\n"
      "\n"
      "  -1, --first  run the list's first entry (or PROGRAM, added to the list) on FILE\n"
      "               without the chooser; no terminal needed, nothing of tv's own on stdout\n"
      "  --list       print the programs the chooser would offer for FILE, one command a\n"
      "               line, in list order; writes nothing\n"
      "  -h, --help   show this help and exit\n"
      "  --version    show the version and exit\n"
      "  --           end of the options (for a FILE whose name starts with \"-\")\n"
      "\n"
      "Keys: Up, Down, PgUp, PgDn choose; Enter or O runs the program on the file; D deletes\n"
      "the entry; N asks for a new program; C or Esc cancels. The mouse works too.\n"
      "\n"
      "Prefix: %s (TAVELORN_PREFIX, else ~/.tavelorn); drive C: is its drive_c\n"
      "folder, Z: is /. Lists: C:\\Tavelorn\\EXT.DAT per extension (TXT.DAT for .txt), one\n"
      "program per line, maybe with words to pass before the file (\"Z:\\usr\\bin\\less -N\").\n"
      "A new list starts with this machine's programs for the file's type (mimeapps.list,\n"
      "desktop entries, mailcap), then C:\\Tavelorn\\TD.DAT's entries; a copy of TD.DAT when\n"
      "the machine offers none.\n"
      "Exit status: the program's; 0 after Cancel; 1 when the launch failed (or, with\n"
      "--first, the list has no first program); 2 for a usage error. See man tv.\n",
      kUsage, prefix.c_str());
}

// An absolute DOS path passes as written, so it must not hold what would cut its launch line.
std::optional<std::string> unusableArgument(const std::string& argument) {
  if (argument.empty()) return "an empty argument names no file";
  if (tv::host::isAbsoluteDosPath(argument)) {
    for (char c : argument) {
      if (static_cast<unsigned char>(c) < 32) {
        return "\"" + argument + "\" holds a control character, which a DOS path cannot pass";
      }
    }
  }
  return std::nullopt;
}

// What a run does: the chooser, the first entry without it, or the list printed.
enum class Mode { Choose, First, List };

// The operands, or the status to exit with at once (help, version, a usage error).
struct Options {
  Mode mode = Mode::Choose;
  std::vector<std::string> operands;
  std::optional<int> exitNow;
};

Options readOptions(int argc, char** argv) {
  Options options;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (optionsEnded || argument.empty() || argument.front() != '-') {
      options.operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      printHelp();
      options.exitNow = 0;
      return options;
    } else if (argument == "-1" || argument == "--first" || argument == "--list") {
      const Mode mode = argument == "--list" ? Mode::List : Mode::First;
      if (options.mode != Mode::Choose && options.mode != mode) {
        options.exitNow = usageError("--first and --list do not go together");
        return options;
      }
      options.mode = mode;
    } else if (argument == "--version") {
      std::printf("tv (Tavelorn) %s\n", TV_VERSION);
      options.exitNow = 0;
      return options;
    } else {
      options.exitNow = usageError("unknown option " + argument);
      return options;
    }
  }
  if (options.operands.size() > (options.mode == Mode::List ? 1 : 2)) {
    options.exitNow =
        usageError(options.mode == Mode::List ? "--list takes one FILE" : "too many arguments");
    return options;
  }
  for (std::string& operand : options.operands) {
    if (std::optional<std::string> problem = unusableArgument(operand)) {
      options.exitNow = usageError(*problem);
      return options;
    }
    // A file manager hands over a file:// URI; a URL of anything else names no file here,
    // and is refused before anything is made. A word that is also an existing path is that
    // path, which only a word that reads as a URL needs to be looked up for.
    tv::app::UrlWord url = tv::app::readUrlWord(operand);
    if (url.kind == tv::app::UrlWord::Kind::NotUrl) continue;
    struct stat status {};
    if (::lstat(operand.c_str(), &status) == 0) continue;
    if (url.kind == tv::app::UrlWord::Kind::Refused) {
      options.exitNow = usageError(url.reason);
      return options;
    }
    if (url.kind == tv::app::UrlWord::Kind::File) operand = std::move(url.path);
  }
  return options;
}

// Makes the prefix on first use and repairs its links; the prefix, or nothing after saying why.
// It is the one Drives::defaultPrefix() names, so the drives made from it here are the prefix's.
// `say` is where the line on a new prefix goes.
std::optional<fs::path> readyPrefix(const fs::path& folder, std::FILE* say) {
  std::error_code error;
  const fs::path prefix = fs::absolute(tv::host::Drives::defaultPrefix(), error).lexically_normal();
  const tv::host::Result<tv::app::PreparedPrefix> outcome = tv::app::preparePrefix(prefix, folder);
  if (!outcome) {
    complain("cannot set up the Tavelorn prefix: " + outcome.failure().message);
    return std::nullopt;
  }
  if (outcome->created)
    std::fprintf(say, "tv: created the Tavelorn prefix in %s\n", prefix.c_str());
  std::fflush(say);
  return prefix;
}

// The terminal (for the chooser) and a launch batch in its base form, which the run needs before
// anything starts; an empty text when both are there, else what stands in the way.
std::string readyToRun(const tv::app::RunBatch& runBatch, bool needsTerminal) {
  if (needsTerminal && (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1)) {
    return "needs a terminal on its standard input and output for the chooser";
  }
  const tv::host::HostPath& batch = runBatch.sharedBatch();
  if (batch.error != tv::host::DosError::None) {
    return std::string("cannot find ") + std::string(tv::host::kLaunchBatchPath) + ": " +
           std::string(tv::host::message(batch.error));
  }
  if (const tv::host::Status put = tv::launch::putInBaseForm(batch.path); !put) {
    return "cannot put the launch batch in its base form, so nothing was run: " +
           put.failure().message;
  }
  return "";
}

// While the chooser runs inside tv: a watcher knows it has the terminal. The watcher starts once
// the chooser's picture is up and it waits for the user, since its process start is nothing the
// picture need wait for. (An end signal that ends tv with it runs tv's end actions: the note to
// the watcher, the run's folder removed.)
class ChooserHere {
 public:
  explicit ChooserHere(tv::app::TerminalGuard& guard) : guard_(guard) {
    tv::host::setFirstWaitHook([&guard] {
      if (guard.startWatcher()) guard.chooserHasTerminal();
    });
  }
  ChooserHere(const ChooserHere&) = delete;
  ChooserHere& operator=(const ChooserHere&) = delete;
  ~ChooserHere() {
    tv::host::setFirstWaitHook(nullptr);
    guard_.chooserGaveTerminalBack();
  }

 private:
  tv::app::TerminalGuard& guard_;
};

// tv's exit on arguments it makes no words of: a usage error for a PROGRAM that is no program.
int refuseWords(const tv::host::Failure& failure) {
  if (failure.err == tv::app::kNotAProgram) return usageError(failure.message);
  complain(failure.message);
  return 1;
}

// tv --list FILE: the list as host commands on standard output, nothing written.
int printList(const std::string& file) {
  const tv::host::Drives& drives = tv::host::processDrives();
  const tv::host::Drives::OneReading reading(drives);
  const char* searchPath = std::getenv("PATH");
  const tv::host::Result<tv::app::LaunchWords> made =
      tv::app::launchWords(drives, std::nullopt, file, searchPath != nullptr ? searchPath : "");
  if (!made) return refuseWords(made.failure());
  const tv::host::Result<std::vector<std::string>> entries = tv::app::offeredEntries(drives, *made);
  if (!entries) {
    complain(entries.failure().message);
    return 1;
  }
  std::string text;
  for (const std::string& entry : *entries) {
    if (const tv::host::Result<std::string> command = tv::app::hostCommand(drives, entry)) {
      text += *command + "\n";
    } else {
      complain(command.failure().message);
    }
  }
  if (!tv::os::writeAll(STDOUT_FILENO, text)) {
    complain(std::string("cannot write the list: ") + std::strerror(errno));
    return 1;
  }
  return 0;
}

// The program tv carries, as the batch's start of tvchoose runs it: the chooser, or for --first
// its Ok alone.
int runCarriedProgram(std::vector<std::string> arguments, bool first) {
  std::vector<char*> chooserArgv;
  for (std::string& argument : arguments) chooserArgv.push_back(argument.data());
  chooserArgv.push_back(nullptr);
  const int argumentCount = static_cast<int>(arguments.size());
  if (first) return tv::app::runFirstEntryProgram(argumentCount, chooserArgv.data());
  return tv::app::runChooserProgram(argumentCount, chooserArgv.data());
}

#if defined(TV_CHOOSER_FORK) || defined(TV_CHOOSER_EXEC)
// Benchmark builds only (apps/CMakeLists.txt): the chooser's other roads, to weigh against the
// chooser inside tv: carried in a fork of tv, or the batch's TvChoose.EXE exec'd as any program
// is. --first's Ok runs in a fork, as it does in tv.
tv::shell::PosixEnvironment::CarriedProgram chooserOnBenchRoad(bool first) {
#if defined(TV_CHOOSER_EXEC)
  if (!first) return nullptr;
#endif
  return [first](std::vector<std::string> arguments) {
    return runCarriedProgram(std::move(arguments), first);
  };
}
#endif

bool isWatcherStart(int argc, char** argv) {
  struct stat pipe {};
  return argc == 1 && std::strcmp(argv[0], tv::app::kWatcherName) == 0 && ::fstat(3, &pipe) == 0 &&
         S_ISFIFO(pipe.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  if (isWatcherStart(argc, argv)) return tv::app::watchTerminal();
  // tv's own messages to its run: what a shell hands in (a stale export, an outer run) must not
  // steer this one, which sets its own.
  for (const std::string_view name :
       {tv::host::kRunBatchVariable, tv::host::kRunDrivesVariable, tv::host::kHostNamesVariable,
        tv::host::kStartFolderVariable}) {
    ::unsetenv(std::string(name).c_str());
  }
  const Options options = readOptions(argc, argv);
  if (options.exitNow) return *options.exitNow;
  const std::vector<std::string>& operands = options.operands;
  // An outer run's map names that run's words; this run's is set once its words are made.
  ::unsetenv(std::string(tv::host::kHostNamesVariable).c_str());
  const fs::path folder = tv::os::ownProgramFolder();
  if (folder.empty()) {
    complain("cannot tell where its own programs are (/proc/self/exe)");
    return 1;
  }
  // With --first and --list, standard output is the program's or the list's alone.
  const std::optional<fs::path> prefix =
      readyPrefix(folder, options.mode == Mode::Choose ? stdout : stderr);
  if (!prefix) return 1;
  if (operands.empty()) return usageError("no FILE to open");
  if (options.mode == Mode::List) return printList(operands.front());
  // Before the drives are made: they read which launch batch is this run's.
  tv::host::Result<std::unique_ptr<tv::app::RunBatch>> madeRun = tv::app::RunBatch::make(*prefix);
  if (!madeRun) {
    complain(madeRun.failure().message);
    return 1;
  }
  const std::unique_ptr<tv::app::RunBatch> runBatch = std::move(madeRun).value();
  tv::app::watchRunSignals();

  // Made from the prefix just set up, and shared with the interpreter that runs the batch.
  const tv::host::Drives& drives = tv::host::processDrives();
  // The words, the check of the batch and the seeding are one operation on the drives: each
  // link is read once for all of them, and for placing where the user stands among them, which
  // the interpreter's first line asks.
  std::optional<tv::host::Drives::OneReading> startReading(std::in_place, drives);
  static_cast<void>(drives.currentDrive());
  const char* searchPath = std::getenv("PATH");
  const auto makeWords = [&] {
    return tv::app::launchWords(
        drives, operands.size() == 2 ? std::optional<std::string>(operands[0]) : std::nullopt,
        operands.back(), searchPath != nullptr ? searchPath : "");
  };
  tv::host::Result<tv::app::LaunchWords> made = makeWords();
  if (!made) return refuseWords(made.failure());
  const bool first = options.mode == Mode::First;
  if (const std::string problem = readyToRun(*runBatch, !first); !problem.empty()) {
    complain(problem);
    return 1;
  }
  // A new list starts with this machine's programs for the type; FILE is then sized again for
  // the names it holds.
  if (tv::app::seedListFor(drives, *made) == tv::app::Seeding::Written) {
    made = makeWords();
    if (!made) {
      complain(made.failure().message);
      return made.failure().err == tv::app::kNotAProgram ? 2 : 1;
    }
  }

  startReading.reset();

  std::string line(tv::host::kLaunchBatchPath);
  if (made->program) line += " " + *made->program;
  line += " " + made->file;
  ::setenv(std::string(tv::host::kPrefixVariable).c_str(), prefix->c_str(), 1);
  ::setenv(std::string(tv::host::kHostNamesVariable).c_str(),
           tv::host::encodeHostNames(made->hostNames).c_str(), 1);
  // The run's drives of their own: for the interpreter here and the chooser forked from it
  // through the process's Drives, for the processes they start through the environment.
  for (const tv::host::RunDrive& drive : made->runDrives) {
    tv::host::processDrives().addRunDrive(drive.letter, drive.folder);
  }
  ::setenv(std::string(tv::host::kRunDrivesVariable).c_str(),
           tv::host::encodeRunDrives(drives.runDrives()).c_str(), 1);
  tv::app::TerminalGuard terminal(STDIN_FILENO, STDOUT_FILENO);
#if defined(TV_CHOOSER_FORK) || defined(TV_CHOOSER_EXEC)
  const int status =
      tv::app::runLaunchBatch(folder / "tvshell", line, chooserOnBenchRoad(first), false, first);
#else
  // The chooser runs inside this process, without a fork, when a watcher can stand in for it at
  // a death of tv that nothing can catch; in a fork of it otherwise.
  // With --first no chooser takes the terminal, so there is nothing to watch; its Ok runs in a
  // fork, like a chooser that cannot be watched.
  const bool chooserHere = !first && terminal.canWatch();
  const int status = tv::app::runLaunchBatch(
      folder / "tvshell", line,
      [&terminal, chooserHere, first](std::vector<std::string> arguments) {
        std::optional<ChooserHere> here;
        if (chooserHere) here.emplace(terminal);
        return runCarriedProgram(std::move(arguments), first);
      },
      chooserHere, first);
#endif
  if (const std::string said = terminal.restoreIfChanged(status); !said.empty()) complain(said);
  terminal.endWatcher();
  return status;
}

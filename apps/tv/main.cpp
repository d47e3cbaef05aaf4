#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "host/drives.h"
#include "host/home.h"
#include "host/posix.h"
#include "prefix.h"
#include "terminal_guard.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: tv [PROGRAM] FILE  (opens FILE with a program chosen from the list for its type)";

void complain(const std::string& text) { std::fprintf(stderr, "tv: %s\n", text.c_str()); }

fs::path programFolder() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

// A host file named as written (or any argument with a "/") becomes its DOS path, so the
// chooser and the interpreter, which see DOS paths only, find it; other words are DOS already.
std::optional<std::string> dosArgument(const std::string& argument,
                                       const tv::host::Drives& drives) {
  if (argument.empty()) {
    complain("an empty argument names no file");
    return std::nullopt;
  }
  // A line end would reach the launch batch and run the rest of the word as a command.
  if (std::any_of(argument.begin(), argument.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 32; })) {
    complain("an argument holds a control character, which a DOS command line cannot pass");
    return std::nullopt;
  }
  if (argument.find(' ') != std::string::npos) {
    complain("\"" + argument + "\" holds a blank, which a DOS command line cannot pass; " +
             "rename it or link it under a name without blanks");
    return std::nullopt;
  }
  std::error_code error;
  const bool onHost = fs::symlink_status(argument, error).type() != fs::file_type::not_found;
  if (!onHost && argument.find('/') == std::string::npos) return argument;
  const fs::path absolute = fs::absolute(argument, error).lexically_normal();
  const std::string dos = error ? std::string() : drives.toDos(absolute);
  if (dos.empty()) {
    complain(argument + " lies on no drive of " + drives.prefix().string() +
             " (a drive is a link in its dosdevices folder)");
    return std::nullopt;
  }
  if (dos.find(' ') != std::string::npos) {
    complain(dos + " holds a blank, which a DOS command line cannot pass");
    return std::nullopt;
  }
  return dos;
}

int runBatch(const fs::path& shell, const std::string& line) {
  ::setenv("COMSPEC", "C:\\COMMAND.COM", 1);
  // The terminal's Ctrl-C belongs to the programs the batch runs; tv only waits for them.
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  tv::host::ChildStart start;
  start.program = shell.string();
  start.arguments = {shell.string(), "/C", line};
  // The child gets the handling tv found, not tv's own ignoring.
  if (oldInt.sa_handler != SIG_IGN) start.defaultSignals.push_back(SIGINT);
  if (oldQuit.sa_handler != SIG_IGN) start.defaultSignals.push_back(SIGQUIT);
  const tv::host::Child child = tv::host::startChild(start);
  if (child.error != 0) {
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    complain("cannot start " + shell.string() + ": " + std::strerror(child.error));
    return 1;
  }
  const int status = tv::host::waitForChild(child.pid);
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) {
    complain("too many arguments");
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  const fs::path folder = programFolder();
  if (folder.empty()) {
    complain("cannot tell where its own programs are (/proc/self/exe)");
    return 1;
  }
  std::error_code error;
  const fs::path prefix = fs::absolute(tv::host::Drives::defaultPrefix(), error).lexically_normal();
  const tv::app::PrefixOutcome outcome = tv::app::preparePrefix(prefix, folder);
  if (!outcome.error.empty()) {
    complain("cannot set up the Tavelorn prefix: " + outcome.error);
    return 1;
  }
  if (outcome.created) std::printf("tv: created the Tavelorn prefix in %s\n", prefix.c_str());
  std::fflush(stdout);
  ::setenv("TAVELORN_PREFIX", prefix.c_str(), 1);

  const tv::host::Drives drives(prefix);
  std::string line(tv::host::kLaunchBatchPath);
  for (int i = 1; i < argc; ++i) {
    std::optional<std::string> dos = dosArgument(argv[i], drives);
    if (!dos) return 2;
    line += " " + *dos;
  }
  if (line.size() > tv::host::kMaxCommandLine) {
    complain("the paths make a command line of " + std::to_string(line.size()) +
             " characters; DOS takes at most " + std::to_string(tv::host::kMaxCommandLine));
    return 2;
  }
  const tv::app::TerminalGuard terminal(STDIN_FILENO, STDOUT_FILENO);
  const int status = runBatch(folder / "tvshell", line);
  if (const std::string said = terminal.restoreIfChanged(status); !said.empty()) complain(said);
  if (argc == 1) std::printf("%s\n", kUsage);
  return status;
}

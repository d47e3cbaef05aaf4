#include "runner/batch_runner.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "host/drives.h"
#include "host/home.h"
#include "os/child_start.h"
#include "os/posix.h"
#include "shell/shell.h"

namespace tv::app {

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t gEndSignal = 0;

extern "C" void onRunSignal(int signalNumber, siginfo_t* info, void*) {
  const int savedErrno = errno;
  const pid_t child = os::childBeingWaitedFor();
  // Ctrl-C at the terminal reaches the program in the foreground too, and is that program's.
  const bool fromTerminal = info != nullptr && info->si_code == SI_KERNEL;
  if (signalNumber == SIGINT && fromTerminal && child > 0) {
    errno = savedErrno;
    return;
  }
  if (gEndSignal == 0) gEndSignal = signalNumber;
  // A start under way when the signal came does not go on: the run is ending.
  os::refuseChildStarts();
  if (child > 0) ::kill(child, signalNumber);
  errno = savedErrno;
}

// Ends a batch once a signal is ending the run: the lines after the program it ended are not
// read, and nothing more is started.
class EndingReader final : public shell::LineReader {
 public:
  explicit EndingReader(std::unique_ptr<shell::LineReader> inner) : inner_(std::move(inner)) {}
  std::optional<shell::BatchLine> read() override {
    if (gEndSignal != 0) return std::nullopt;
    return inner_->read();
  }
  bool seekLabel(std::string_view label) override {
    return gEndSignal == 0 && inner_->seekLabel(label);
  }
  void release() override { inner_->release(); }
  shell::ReadEnd end() const override {
    return gEndSignal != 0 ? shell::ReadEnd::EndOfFile : inner_->end();
  }

 private:
  std::unique_ptr<shell::LineReader> inner_;
};

class EndingEnvironment final : public shell::Environment {
 public:
  EndingEnvironment(shell::Environment& inner, bool messagesToErrors)
      : inner_(inner), messagesToErrors_(messagesToErrors) {}
  std::unique_ptr<shell::LineReader> openBatch(const fs::path& hostFile) override {
    return std::make_unique<EndingReader>(inner_.openBatch(hostFile));
  }
  shell::ProgramResult run(const shell::ProgramStart& start) override {
    if (gEndSignal != 0) return {128 + gEndSignal, 0};
    const shell::ProgramResult result = inner_.run(start);
    // Refused because a signal came while it was being prepared: the signal's end, no message.
    if (gEndSignal != 0 && result.startErrno != 0) return {128 + gEndSignal, 0};
    return result;
  }
  void write(std::string_view text) override {
    if (messagesToErrors_) {
      os::writeAll(STDERR_FILENO, text);
    } else {
      inner_.write(text);
    }
  }
  fs::path startFolder() const override { return inner_.startFolder(); }

 private:
  shell::Environment& inner_;
  bool messagesToErrors_;
};

}  // namespace

void watchRunSignals() {
  struct sigaction watch {};
  watch.sa_sigaction = onRunSignal;
  watch.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&watch.sa_mask);
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT})
    ::sigaction(signalNumber, &watch, nullptr);
}

int runLaunchBatch(const fs::path& shellFile, const std::string& line,
                   shell::PosixEnvironment::CarriedProgram chooser, bool chooserHere,
                   bool messagesToErrors) {
  if (gEndSignal != 0) return 128 + gEndSignal;
  ::setenv("COMSPEC", std::string(host::kPrefixInterpreter).c_str(), 1);
  // A Ctrl-\ at the terminal belongs to the programs the batch runs, which get it as usual
  // (Ctrl-C too: see onRunSignal).
  struct sigaction ignore {
  }, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  host::Drives& drives = host::processDrives();
  shell::PosixEnvironment posix(shell::interpreterDosPath(drives, shellFile));
  // The chooser is linked in: its start costs no load of tvchoose.
  posix.carry(shellFile.parent_path() / "tvchoose", std::move(chooser), chooserHere);
  EndingEnvironment environment(posix, messagesToErrors);
  shell::Shell shell(drives, environment);
  shell.run(line);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  if (gEndSignal != 0) return 128 + gEndSignal;
  // The launched program's status, or 1 when the launch failed.
  return shell.exitStatus();
}

}  // namespace tv::app

#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/home.h"
#include "launch/batch_form.h"
#include "support/temp_folder.h"

namespace tv::e2e {

struct ProcessResult {
  int status = -1;     // exit status, or -1 when it had to be killed at its deadline
  std::string output;  // stdout and stderr together
};

// Runs a program with a deadline; never waits longer.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& extraEnvironment = {},
                         std::chrono::seconds deadline = std::chrono::seconds(20));

// One cell of the terminal as a person sees it: the character and its PC colours (0 to 15;
// -1 for the terminal's default colour).
struct SeenCell {
  std::string glyph = " ";
  int foreground = -1;
  int background = -1;
};

struct SeenScreen {
  std::vector<std::vector<SeenCell>> rows;  // rows[0] is row 1
  std::string row(int number) const;        // the characters of a row, trailing blanks cut
  std::string text() const;                 // all rows, one per line
  const SeenCell& at(int row, int column) const {
    return rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  }
  bool contains(const std::string& text) const;
};

// Reads tmux's capture with escapes into cells; colours go back to PC numbers.
SeenScreen parseCapture(const std::string& capture, int columns, int rows);

// A detached tmux server of its own, with one 80x25 pane running `command` under /bin/sh.
class TmuxSession {
 public:
  TmuxSession(const std::string& command, const std::map<std::string, std::string>& environment,
              int columns = 80, int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  SeenScreen screen() const;
  // Polls the screen until `ready` holds; false (and the last screen in `last`) at the deadline.
  bool waitFor(const std::function<bool(const SeenScreen&)>& ready,
               std::chrono::seconds deadline = std::chrono::seconds(20),
               SeenScreen* last = nullptr) const;
  bool waitForText(const std::string& text, SeenScreen* last = nullptr) const;

  void keys(const std::vector<std::string>& names) const;  // tmux key names: Down, Enter, ...
  void type(const std::string& text) const;                // literal characters
  void bytes(const std::string& raw) const;                // raw bytes to the program
  // xterm SGR mouse reports of the left button at a 1-based cell.
  void press(int row, int column) const;
  void dragTo(int row, int column) const;
  void release(int row, int column) const;
  void click(int row, int column) const;

  // Makes the window (and so the terminal the program sees) this size.
  void resize(int columns, int rows);

  // A pane value from tmux's formats, e.g. "#{alternate_on}".
  std::string paneFormat(const std::string& format) const;
  // The pid of the pane's process named `name` (found among the pane's descendants), or -1.
  int descendantNamed(const std::string& name) const;

 private:
  ProcessResult tmux(std::vector<std::string> arguments) const;
  std::string socket_;
  int columns_;
  int rows_;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
using testing::TempFolder;

// `environment` with the desktop data (MIME types, desktop entries, mimeapps.list, mailcap)
// pointed at `nothing`, a folder that is not there: tv then starts a new list as a copy of the
// template, as on a machine without that data, whatever this machine has.
std::map<std::string, std::string> withoutDesktopData(
    std::map<std::string, std::string> environment, const std::filesystem::path& nothing);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// A program of this build (tv, tvshell, tvchoose, or a helper program of the tests).
inline std::filesystem::path program(const std::string& name) {
  return std::filesystem::path(TV_BIN_DIR) / name;
}

// What an earlier run that chose C:\UTIL\EDIT left behind: a batch resumed at byte 60 of it
// would start EDIT again.
inline std::string staleLaunchBatch() {
  return launch::baseForm().substr(0, launch::kResumeOffset + 16) +
         "@C:\r\n@CD\\UTIL\r\n@EDIT C:\\TEXT\\OLD.TXT\r\n:End\r\n@CD\\\r\n";
}

}  // namespace tv::e2e

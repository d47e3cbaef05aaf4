#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// emacsclient.desktop as the emacs packages ship it: the file goes to a script run by sh.
const char* const kStockEmacsclient = R"([Desktop Entry]
Name=Emacs (Client)
GenericName=Text Editor
Comment=Edit text
MimeType=text/english;text/plain;text/x-makefile;text/x-c++hdr;text/x-c++src;text/x-chdr;text/x-csrc;text/x-java;text/x-moc;text/x-pascal;text/x-tcl;text/x-tex;application/x-shellscript;text/x-c;text/x-c++;text/markdown;
Exec=sh -c "if [ -n \\"\\$*\\" ]; then exec emacsclient --alternate-editor= --display=\\"\\$DISPLAY\\" \\"\\$@\\"; else exec emacsclient --alternate-editor= --create-frame; fi" sh %F
Icon=emacs
Type=Application
Terminal=false
Categories=Development;TextEditor;
StartupNotify=true
StartupWMClass=Emacs
Keywords=emacsclient;
Actions=new-window;new-instance;

[Desktop Action new-window]
Name=New Window
Exec=emacsclient --alternate-editor= --create-frame %F

[Desktop Action new-instance]
Name=New Instance
Exec=emacs %F
)";

std::string upper(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

std::vector<std::string> entriesOf(const std::string& list) {
  std::vector<std::string> entries;
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = list.find("\r\n", start);
    if (end == std::string::npos) end = list.size();
    entries.push_back(list.substr(start, end - start));
    start = end + 2;
  }
  return entries;
}

// The program file an entry runs: after its last backslash, up to its first blank.
std::string programFileOf(const std::string& entry) {
  std::string file = entry.substr(entry.find_last_of('\\') + 1);
  file = file.substr(0, file.find_first_of(" \""));
  return upper(file);
}

bool isShell(const std::string& programFile) {
  for (const char* shell : {"SH", "BASH", "DASH", "ZSH", "KSH", "MKSH", "CSH", "TCSH", "FISH"}) {
    if (programFile == shell) return true;
  }
  return false;
}

// Writes a file, making its folders first.
void writeNewFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  writeFile(path, bytes);
}

class Offers : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = temp_.path() / "prefix";
    home_ = prefix_ / "drive_c" / "Tavelorn";
    work_ = temp_.path() / "work";
    fs::create_directories(work_);
  }

  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> variables = {
        {"TAVELORN_PREFIX", prefix_.string()},
        {"E2E_RECORD", (temp_.path() / "record.txt").string()},
        {"HOME", (temp_.path() / "home").string()},
        {"XDG_DATA_HOME", (temp_.path() / "data").string()},
        {"XDG_CONFIG_HOME", (temp_.path() / "config").string()},
        {"XDG_CONFIG_DIRS", (temp_.path() / "no-config").string()},
        {"MAILCAPS", (temp_.path() / "no-mailcap").string()},
        {"DISPLAY", ":99"},
        {"LANG", "C.UTF-8"},
        {"LC_ALL", "C.UTF-8"}};
    for (const auto& [name, value] : more_) variables[name] = value;
    return variables;
  }

  void start(const std::string& command) {
    session_ = std::make_unique<TmuxSession>(
        "cd '" + work_.string() + "' && " + command + "; echo \"E2E-END $?\"; exec sleep 600",
        environment());
  }

  void waitFor(const std::function<bool(const SeenScreen&)>& ready, const std::string& what) {
    SeenScreen seen;
    ASSERT_TRUE(session_->waitFor(ready, 20s, &seen))
        << "waited for " << what << "; the screen shows:\n"
        << seen.text();
  }

  static bool chooserUp(const SeenScreen& s) {
    return s.row(1).find(" Tovrendalquishbury") != std::string::npos &&
           s.row(6).find("Into:") != std::string::npos;
  }

  std::string tv() const { return "'" + program("tv").string() + "'"; }

  TempFolder temp_;
  fs::path prefix_;
  fs::path home_;
  fs::path work_;
  std::map<std::string, std::string> more_;
  std::unique_ptr<TmuxSession> session_;
};

// A private desktop: the stock emacsclient entry and a viewer whose entry passes an option. The
// new list offers the viewer with its option first and no shell at all; Enter runs the viewer
// on the file, which is never run as a script.
TEST_F(Offers, AShellWrapperIsNeverOfferedAndEnterRunsTheFirstEntryWithItsWords) {
  const fs::path bin = temp_.path() / "bin";
  fs::create_directories(bin);
  fs::create_symlink(program("e2e_recorder"), bin / "viewer");
  const fs::path data = temp_.path() / "data";
  writeNewFile(data / "mime" / "globs2", "50:text/plain:*.txt\n");
  writeNewFile(data / "applications" / "emacsclient.desktop", kStockEmacsclient);
  writeNewFile(data / "applications" / "viewer.desktop",
               "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + (bin / "viewer").string() +
                   " --read-only %f\nMimeType=text/plain;\n");
  more_["XDG_DATA_DIRS"] = (temp_.path() / "no-data").string();
  const fs::path marker = temp_.path() / "ran-as-a-script";
  writeFile(work_ / "notes.txt", "touch '" + marker.string() + "'\n");

  start(tv() + " notes.txt");
  waitFor(
      [](const SeenScreen& s) {
        return chooserUp(s) && upper(s.row(10)).find("VIEWER --READ-ONLY") != std::string::npos;
      },
      "the chooser with the viewer and its option first");
  const std::vector<std::string> entries = entriesOf(readFile(home_ / "TXT.DAT"));
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(
      entries[0], "\"Z:" + [&] {
        std::string dos = (bin / "viewer").string();
        for (char& c : dos) c = c == '/' ? '\\' : c;
        return dos;
      }() + " --read-only\"");
  for (const std::string& entry : entries) EXPECT_FALSE(isShell(programFileOf(entry))) << entry;

  session_->keys({"Enter"});
  waitFor([](const SeenScreen& s) { return s.contains("E2E-END 0"); }, "the run's end");
  const std::string record = readFile(temp_.path() / "record.txt");
  EXPECT_EQ(record.substr(0, record.find("tail=")),
            "program=viewer\ncwd=" + work_.string() +
                "\narg=--read-only\narg=" + (work_ / "notes.txt").string() + "\n");
  EXPECT_FALSE(fs::exists(marker)) << "the text file was run as a script";
}

// This machine's own desktop data, with the stock emacsclient entry added as the emacs packages
// install it: no new list for a text, C, Markdown or Makefile holds a shell.
TEST_F(Offers, OnThisMachinesDataNoListForTextOrCodeHoldsAShell) {
  writeNewFile(temp_.path() / "data" / "applications" / "emacsclient.desktop", kStockEmacsclient);
  more_["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share";
  more_.erase("MAILCAPS");
  const std::vector<std::string> files = {"notes.txt", "main.c", "README.md", "Makefile"};
  std::string command;
  for (std::size_t i = 0; i < files.size(); ++i) {
    writeFile(work_ / files[i], "echo hello\n");
    command += tv() + " " + files[i] + "; echo E2E-STEP-" + std::to_string(i) + "; ";
  }
  start(command + "true");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string step = "E2E-STEP-" + std::to_string(i);
    waitFor(
        [&](const SeenScreen& s) {
          return chooserUp(s) && upper(s.text()).find(upper(files[i])) != std::string::npos;
        },
        "the chooser for " + files[i]);
    session_->keys({"Escape"});
    // The next file's chooser may cover the step's line before it is seen.
    const std::string next = i + 1 < files.size() ? upper(files[i + 1]) : std::string();
    waitFor(
        [&](const SeenScreen& s) {
          return s.contains(step) ||
                 (!next.empty() && chooserUp(s) && upper(s.text()).find(next) != std::string::npos);
        },
        "the end of " + files[i]);
  }
  waitFor([](const SeenScreen& s) { return s.contains("E2E-END 0"); }, "the runs' end");
  int lists = 0;
  for (const auto& file : fs::directory_iterator(home_)) {
    const std::string name = upper(file.path().filename().string());
    if (name == "TD.DAT" || file.path().extension() != ".DAT") continue;
    ++lists;
    for (const std::string& entry : entriesOf(readFile(file.path()))) {
      EXPECT_FALSE(isShell(programFileOf(entry))) << name << ": " << entry;
    }
  }
  EXPECT_EQ(lists, 4) << "TXT, C, MD and MAKEFILE";
}

// New with a program and its words: nl -ba numbers the blank line too.
TEST_F(Offers, NewWithAProgramAndItsWordsRunsThem) {
  if (!fs::exists("/usr/bin/nl")) GTEST_SKIP() << "no /usr/bin/nl on this machine";
  more_["PATH"] = "/usr/bin:/bin";
  more_["XDG_DATA_DIRS"] = (temp_.path() / "no-data").string();
  writeFile(work_ / "letter.txt", "first\n\nthird\n");
  start(tv() + " letter.txt");
  waitFor(chooserUp, "the chooser");
  session_->type("n");
  waitFor(
      [](const SeenScreen& s) {
        return s.row(18).find("New Program and Path") != std::string::npos;
      },
      "the New box");
  session_->type("nl -ba");
  waitFor([](const SeenScreen& s) { return s.row(19).find("│ nl -ba ") != std::string::npos; },
          "the typed text in the box");
  session_->keys({"Enter"});
  waitFor(
      [](const SeenScreen& s) {
        for (std::size_t r = 1; r <= s.rows.size(); ++r) {
          const std::string row = s.row(static_cast<int>(r));
          const std::size_t three = row.find_first_not_of(' ');
          if (three != std::string::npos && row.compare(three, 1, "3") == 0 &&
              row.find("third", three + 1) != std::string::npos) {
            return true;
          }
        }
        return false;
      },
      "nl -ba's third line, the blank line numbered");
  waitFor([](const SeenScreen& s) { return s.contains("E2E-END 0"); }, "the run's end");
  const std::vector<std::string> entries = entriesOf(readFile(home_ / "TXT.DAT"));
  EXPECT_NE(std::find(entries.begin(), entries.end(), "\"Z:\\usr\\bin\\nl -ba\""), entries.end())
      << readFile(home_ / "TXT.DAT");
}

// A file manager's file:// URI opens the file it names.
TEST_F(Offers, AFileUriOpensTheFileItNames) {
  more_["XDG_DATA_DIRS"] = (temp_.path() / "no-data").string();
  ASSERT_EQ(runProcess({program("tv").string()}, environment()).status, 2);
  const fs::path util = prefix_ / "drive_c" / "UTIL";
  fs::create_directories(util);
  fs::create_symlink(program("e2e_recorder"), util / "EDIT");
  writeFile(home_ / "TXT.DAT", "\"C:\\UTIL\\EDIT\"\r\n");
  writeFile(work_ / "a b.txt", "spaced\n");
  std::string uri = "file://" + work_.string() + "/a%20b.txt";
  start(tv() + " '" + uri + "'");
  waitFor(chooserUp, "the chooser");
  session_->keys({"Enter"});
  waitFor([](const SeenScreen& s) { return s.contains("E2E-END 0"); }, "the run's end");
  const std::string record = readFile(temp_.path() / "record.txt");
  EXPECT_NE(record.find("\narg=" + (work_ / "a b.txt").string() + "\n"), std::string::npos)
      << record;
  EXPECT_FALSE(fs::exists(work_ / "file:")) << "no folder named after the scheme";
}

// Any other URL names no file here: refused with status 2 before anything is made.
TEST_F(Offers, AnotherUrlIsRefusedBeforeAnythingIsMade) {
  const ProcessResult refused =
      runProcess({"/bin/sh", "-c",
                  "cd '" + work_.string() + "' && exec " + tv() + " https://example.invalid/x"},
                 environment());
  EXPECT_EQ(refused.status, 2) << refused.output;
  EXPECT_NE(refused.output.find("https://example.invalid/x"), std::string::npos) << refused.output;
  EXPECT_TRUE(fs::is_empty(work_)) << "the folder is as it was";
  EXPECT_FALSE(fs::exists(prefix_)) << "not even the prefix is made";
  const ProcessResult mail =
      runProcess({"/bin/sh", "-c",
                  "cd '" + work_.string() + "' && exec " + tv() + " mailto:you@example.invalid"},
                 environment());
  EXPECT_EQ(mail.status, 2) << mail.output;
  EXPECT_TRUE(fs::is_empty(work_));
}

}  // namespace
}  // namespace tv::e2e

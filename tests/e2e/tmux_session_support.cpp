#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <queue>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tmux_session.h"

extern char** environ;

namespace tv::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& extraEnvironment,
                         std::chrono::seconds deadline) {
  ProcessResult result;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (extraEnvironment.count(name) == 0) environment.push_back(text);
  }
  for (const auto& [name, value] : extraEnvironment) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& text : args) argp.push_back(text.data());
  argp.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    result.output = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  const auto until = Clock::now() + deadline;
  bool killed = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd fd = {out[0], POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = killed ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return result;
}

namespace {

// Terminal colour numbers (ANSI order) back to the PC's.
int pcColourOf(int terminal) {
  static constexpr std::array<int, 8> kPc = {0, 4, 2, 6, 1, 5, 3, 7};
  if (terminal < 0 || terminal > 15) return -1;
  return kPc[static_cast<std::size_t>(terminal & 7)] + (terminal & 8);
}

struct Pen {
  int foreground = -1;
  int background = -1;
  bool bold = false;
};

void applySgr(const std::string& params, Pen& pen) {
  std::vector<int> values;
  std::size_t start = 0;
  while (start <= params.size()) {
    std::size_t end = params.find(';', start);
    if (end == std::string::npos) end = params.size();
    int value = 0;
    std::from_chars(params.data() + start, params.data() + end, value);
    values.push_back(value);
    start = end + 1;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    if (v == 0) {
      pen = Pen{};
    } else if (v == 1) {
      pen.bold = true;
    } else if (v == 22) {
      pen.bold = false;
    } else if (v >= 30 && v <= 37) {
      pen.foreground = v - 30;
    } else if (v == 39) {
      pen.foreground = -1;
    } else if (v >= 40 && v <= 47) {
      pen.background = v - 40;
    } else if (v == 49) {
      pen.background = -1;
    } else if (v >= 90 && v <= 97) {
      pen.foreground = v - 90 + 8;
    } else if (v >= 100 && v <= 107) {
      pen.background = v - 100 + 8;
    } else if ((v == 38 || v == 48) && i + 2 < values.size() && values[i + 1] == 5) {
      (v == 38 ? pen.foreground : pen.background) = values[i + 2] < 16 ? values[i + 2] : -1;
      i += 2;
    } else if ((v == 38 || v == 48) && i + 4 < values.size() && values[i + 1] == 2) {
      i += 4;
    }
  }
}

}  // namespace

namespace {
// What a terminal shows for a character of the VT100 line-drawing set (tmux's capture marks
// such cells with SO before them and SI after).
std::string lineDrawingGlyph(char c) {
  static const std::map<char, std::string> kGlyphs = {
      {'j', "┘"}, {'k', "┐"}, {'l', "┌"}, {'m', "└"}, {'n', "┼"}, {'q', "─"}, {'t', "├"},
      {'u', "┤"}, {'v', "┴"}, {'w', "┬"}, {'x', "│"}, {'a', "▒"}, {'0', "█"}, {'`', "◆"},
      {'~', "·"}, {',', "←"}, {'+', "→"}, {'.', "↓"}, {'-', "↑"}, {'h', "░"}};
  const auto found = kGlyphs.find(c);
  return found == kGlyphs.end() ? std::string(1, c) : found->second;
}
}  // namespace

SeenScreen parseCapture(const std::string& capture, int columns, int rows) {
  SeenScreen screen;
  Pen pen;
  bool lineDrawing = false;
  std::istringstream lines(capture);
  std::string line;
  while (static_cast<int>(screen.rows.size()) < rows && std::getline(lines, line)) {
    std::vector<SeenCell> row;
    for (std::size_t i = 0; i < line.size();) {
      const auto byte = static_cast<unsigned char>(line[i]);
      if (byte == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7e)) ++end;
        if (end < line.size() && line[end] == 'm') applySgr(line.substr(i + 2, end - i - 2), pen);
        i = end + 1;
        continue;
      }
      if (byte == 0x1b) {  // another escape: skip it and its one final byte
        i += 2;
        continue;
      }
      if (byte == 0x0e || byte == 0x0f) {
        lineDrawing = byte == 0x0e;
        ++i;
        continue;
      }
      std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      SeenCell cell;
      cell.glyph = lineDrawing && length == 1 ? lineDrawingGlyph(line[i]) : line.substr(i, length);
      int foreground = pen.foreground;
      if (pen.bold && foreground >= 0 && foreground < 8) foreground += 8;
      cell.foreground = pcColourOf(foreground);
      cell.background = pcColourOf(pen.background);
      row.push_back(cell);
      i += length;
    }
    row.resize(static_cast<std::size_t>(columns));
    screen.rows.push_back(std::move(row));
  }
  screen.rows.resize(static_cast<std::size_t>(rows),
                     std::vector<SeenCell>(static_cast<std::size_t>(columns)));
  return screen;
}

std::string SeenScreen::row(int number) const {
  std::string text;
  for (const SeenCell& cell : rows[static_cast<std::size_t>(number - 1)]) text += cell.glyph;
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string SeenScreen::text() const {
  std::string all;
  for (std::size_t i = 1; i <= rows.size(); ++i) all += row(static_cast<int>(i)) + "\n";
  return all;
}

bool SeenScreen::contains(const std::string& wanted) const {
  for (std::size_t i = 1; i <= rows.size(); ++i) {
    if (row(static_cast<int>(i)).find(wanted) != std::string::npos) return true;
  }
  return false;
}

TmuxSession::TmuxSession(const std::string& command,
                         const std::map<std::string, std::string>& environment, int columns,
                         int rows)
    : columns_(columns), rows_(rows) {
  static std::atomic<int> counter = 0;
  socket_ = "tv-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  std::vector<std::string> arguments = {"start-server",
                                        ";",
                                        "set-option",
                                        "-g",
                                        "default-terminal",
                                        "tmux-256color",
                                        ";",
                                        "new-session",
                                        "-d",
                                        "-s",
                                        "e2e",
                                        "-x",
                                        std::to_string(columns),
                                        "-y",
                                        std::to_string(rows)};
  for (const auto& [name, value] : environment) {
    arguments.push_back("-e");
    arguments.push_back(name + "=" + value);
  }
  arguments.push_back(command);
  ProcessResult started = tmux(arguments);
  if (started.status != 0) throw std::runtime_error("tmux did not start: " + started.output);
}

TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

ProcessResult TmuxSession::tmux(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
  return runProcess(arguments, {}, std::chrono::seconds(10));
}

SeenScreen TmuxSession::screen() const {
  ProcessResult capture = tmux({"capture-pane", "-p", "-e", "-N", "-t", "e2e"});
  return parseCapture(capture.output, columns_, rows_);
}

bool TmuxSession::waitFor(const std::function<bool(const SeenScreen&)>& ready,
                          std::chrono::seconds deadline, SeenScreen* last) const {
  const auto until = Clock::now() + deadline;
  for (;;) {
    SeenScreen seen = screen();
    if (ready(seen)) {
      if (last != nullptr) *last = std::move(seen);
      return true;
    }
    if (Clock::now() >= until) {
      if (last != nullptr) *last = std::move(seen);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

bool TmuxSession::waitForText(const std::string& text, SeenScreen* last) const {
  return waitFor([&](const SeenScreen& seen) { return seen.contains(text); },
                 std::chrono::seconds(20), last);
}

void TmuxSession::keys(const std::vector<std::string>& names) const {
  std::vector<std::string> arguments = {"send-keys", "-t", "e2e"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  tmux(arguments);
}

void TmuxSession::type(const std::string& text) const {
  tmux({"send-keys", "-t", "e2e", "-l", text});
}

void TmuxSession::bytes(const std::string& raw) const {
  std::vector<std::string> arguments = {"send-keys", "-t", "e2e", "-H"};
  for (char c : raw) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    arguments.emplace_back(hex);
  }
  tmux(arguments);
}

namespace {
std::string sgrMouse(int code, int row, int column, char final) {
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(column) + ";" +
         std::to_string(row) + final;
}
}  // namespace

void TmuxSession::press(int row, int column) const { bytes(sgrMouse(0, row, column, 'M')); }
void TmuxSession::dragTo(int row, int column) const { bytes(sgrMouse(32, row, column, 'M')); }
void TmuxSession::release(int row, int column) const { bytes(sgrMouse(0, row, column, 'm')); }
void TmuxSession::click(int row, int column) const {
  bytes(sgrMouse(0, row, column, 'M') + sgrMouse(0, row, column, 'm'));
}

void TmuxSession::resize(int columns, int rows) {
  tmux({"resize-window", "-t", "e2e", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  columns_ = columns;
  rows_ = rows;
}

std::string TmuxSession::paneFormat(const std::string& format) const {
  std::string value = tmux({"display-message", "-p", "-t", "e2e", format}).output;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

int TmuxSession::descendantNamed(const std::string& name) const {
  int root = 0;
  const std::string panePid = paneFormat("#{pane_pid}");
  std::from_chars(panePid.data(), panePid.data() + panePid.size(), root);
  if (root <= 0) return -1;
  std::multimap<int, std::pair<int, std::string>> children;  // parent -> (pid, name)
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pidText = entry.path().filename().string();
    if (pidText.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string text;
    try {
      std::ifstream stat(entry.path() / "stat");
      text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
      continue;  // the process ended while it was being read
    }
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) {
      continue;
    }
    const std::string comm = text.substr(open + 1, close - open - 1);
    int parent = 0;
    const char* fields = text.data() + close + 4;  // ") S " then the parent's pid
    std::from_chars(fields, text.data() + text.size(), parent);
    children.emplace(parent, std::make_pair(std::stoi(pidText), comm));
  }
  std::queue<int> todo;
  todo.push(root);
  std::set<int> seen;
  while (!todo.empty()) {
    const int parent = todo.front();
    todo.pop();
    if (!seen.insert(parent).second) continue;
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      if (it->second.second == name) return it->second.first;
      todo.push(it->second.first);
    }
  }
  return -1;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::map<std::string, std::string> withoutDesktopData(
    std::map<std::string, std::string> environment, const std::filesystem::path& nothing) {
  for (const char* name :
       {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
    environment.emplace(name, nothing.string());
  }
  environment.emplace("MAILCAPS", (nothing / "mailcap").string());
  return environment;
}

}  // namespace tv::e2e

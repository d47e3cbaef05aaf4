// The floor of bench/menu_bench.py: the least a full-screen menu can do. It sets raw mode,
// writes one frame of about the chooser's size (3 KB: a box, seven entries, four buttons, in
// colour, with line-drawing characters) in a single write, moves the highlight on Up and Down,
// and on Enter gives the terminal back and execs the highlighted program on FILE. It links
// statically and calls no terminal library, so what tv costs above it is tv's own.
//
//   bench_floor FILE PROGRAM...
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kShown = 7;
constexpr int kLeft = 12;  // the box's first column, counted from 0
constexpr int kWidth = 56;

void writeAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

void moveTo(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::string repeated(const char* piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// One entry row inside the box, highlighted or not, padded to the box's inner width.
void entryRow(std::string& out, int index, const char* program, bool highlighted) {
  moveTo(out, 8 + index, kLeft);
  out += "\x1b[97;47m \xe2\x94\x82  \xe2\x94\x82";
  out += highlighted ? "\x1b[97;44m  " : "\x1b[30;47m  ";
  std::string text = program;
  const int room = kWidth - 14;
  if (static_cast<int>(text.size()) > room) text = text.substr(text.size() - room);
  out += text + std::string(static_cast<std::size_t>(room - static_cast<int>(text.size())), ' ');
  out += "\x1b[97;47m\xe2\x94\x82 \xe2\x94\x82  \xe2\x94\x82 \x1b[30;44m\xe2\x96\x88";
}

std::string frame(const char* file, char** programs, int count, int highlight) {
  std::string out = "\x1b[?1049h\x1b[?25l\x1b[?1h\x1b[0;97;44m\x1b[H\x1b[2J";
  moveTo(out, 0, 32);
  out += "Floor menu";
  const std::string rule = repeated("\xe2\x94\x80", kWidth - 4);
  moveTo(out, 2, kLeft);
  out += "\x1b[97;47m \xe2\x94\x8c" + rule + "\xe2\x94\x90 \x1b[30;44m\xe2\x96\x84";
  moveTo(out, 3, kLeft);
  std::string shownFile = file;
  if (shownFile.size() > 40) shownFile = shownFile.substr(shownFile.size() - 40);
  out +=
      "\x1b[97;47m \xe2\x94\x82  \x1b[90mOpen:\x1b[30m " + shownFile +
      std::string(static_cast<std::size_t>(kWidth - 12 - static_cast<int>(shownFile.size())), ' ') +
      "\x1b[97m\xe2\x94\x82 \x1b[30;44m\xe2\x96\x88";
  moveTo(out, 4, kLeft);
  out += "\x1b[97;47m \xe2\x94\x9c" + rule + "\xe2\x94\xa4 \x1b[30;44m\xe2\x96\x88";
  moveTo(out, 5, kLeft);
  out += "\x1b[97;47m \xe2\x94\x82    \x1b[90mWith:\x1b[97m \x1b[30m" +
         std::string(kWidth - 14, ' ') + "\x1b[97m\xe2\x94\x82 \x1b[30;44m\xe2\x96\x88";
  moveTo(out, 6, kLeft);
  out += "\x1b[97;47m \xe2\x94\x9c" + rule + "\xe2\x94\xa4 \x1b[30;44m\xe2\x96\x88";
  moveTo(out, 7, kLeft);
  out += "\x1b[97;47m \xe2\x94\x82  \xe2\x94\x8c\xe2\x94\x80 Choices: " +
         repeated("\xe2\x94\x80", kWidth - 21) +
         "\xe2\x94\x90  \xe2\x94\x82 \x1b[30;44m\xe2\x96\x88";
  for (int i = 0; i < kShown && i < count; ++i) entryRow(out, i, programs[i], i == highlight);
  moveTo(out, 15, kLeft);
  out += "\x1b[97;47m \xe2\x94\x82  \xe2\x94\x94" + repeated("\xe2\x94\x80", kWidth - 10) +
         "\xe2\x94\x98  \xe2\x94\x82 \x1b[30;44m\xe2\x96\x88";
  for (int row = 16; row < 19; ++row) {
    moveTo(out, row, kLeft);
    out += "\x1b[97;47m \xe2\x94\x82  \x1b[90m" + repeated("\xe2\x96\x84", kWidth - 8) +
           "\x1b[97m  \xe2\x94\x82 \x1b[30;44m\xe2\x96\x88";
  }
  moveTo(out, 19, kLeft);
  out +=
      "\x1b[97;47m \xe2\x94\x82  \x1b[97;41m   Ok   \x1b[97;47m  Delete  \x1b[97;47m  New  "
      "\x1b[97;47m  Cancel  " +
      std::string(kWidth - 41, ' ') + "\xe2\x94\x82 \x1b[30;44m\xe2\x96\x88";
  moveTo(out, 20, kLeft);
  out += "\x1b[97;47m \xe2\x94\x94" + rule + "\xe2\x94\x98 \x1b[30;44m\xe2\x96\x88";
  moveTo(out, 21, kLeft + 1);
  out += repeated("\xe2\x96\x80", kWidth);
  // A key line at the foot, as full-screen menus have.
  moveTo(out, 24, 0);
  out += "\x1b[30;46m" + repeated("\xe2\x96\x91", 4) + " Up, Down choose  Enter runs  q quits " +
         repeated("\xe2\x96\x91", 80 - 42);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE PROGRAM...\n", argv[0]);
    return 2;
  }
  const char* file = argv[1];
  char** programs = argv + 2;
  const int count = argc - 2;
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    std::perror("tcgetattr");
    return 1;
  }
  termios raw = saved;
  ::cfmakeraw(&raw);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  int highlight = 0;
  writeAll(frame(file, programs, count, highlight));
  char key[16];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, key, sizeof key);
    if (got <= 0) break;
    const std::string keys(key, static_cast<std::size_t>(got));
    if (keys == "\r") {
      ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
      writeAll("\x1b[?1l\x1b[?25h\x1b[?1049l");
      char* launched[] = {programs[highlight], const_cast<char*>(file), nullptr};
      ::execv(programs[highlight], launched);
      std::perror(programs[highlight]);
      return 1;
    }
    if (keys == "q" || keys == "c") break;
    const bool down = keys == "\x1bOB" || keys == "\x1b[B";
    const bool up = keys == "\x1bOA" || keys == "\x1b[A";
    if (!down && !up) continue;
    const int last = (count < kShown ? count : kShown) - 1;
    const int next = down ? (highlight < last ? highlight + 1 : highlight)
                          : (highlight > 0 ? highlight - 1 : highlight);
    std::string out;
    entryRow(out, highlight, programs[highlight], false);
    entryRow(out, next, programs[next], true);
    highlight = next;
    writeAll(out);
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  writeAll("\x1b[?1l\x1b[?25h\x1b[?1049l");
  return 0;
}

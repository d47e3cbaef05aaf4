#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/files.h"
#include "host/drives.h"
#include "screen/frame.h"
#include "screen/list_view.h"
#include "state/run_state.h"
#include "support/headless_device.h"
#include "terminal/input_decoder.h"
#include "terminal/terminal_device.h"

namespace {

// A full list with the frame drawn, as the main loop finds it.
void setUpChooserScreen(tv::host::HeadlessDevice& device) {
  tv::attachDevice(device);
  tv::resetRunState();
  tv::state.targetFile = "C:\\TEXT\\LETTER.TXT";
  for (int i = 1; i <= 100; ++i) {
    tv::state.entries[static_cast<std::size_t>(i)] =
        "C:\\TOOLS\\PROGRAM" + std::to_string(i) + ".EXE";
  }
  tv::state.nextFree = 101;
  tv::state.selRow = 1;
  tv::drawStartScreen();
}

// One redraw of the list view: what every navigation key costs before the device sees it.
void BM_DrawList(benchmark::State& bench) {
  tv::host::HeadlessDevice device;
  setUpChooserScreen(device);
  std::int16_t row = 1;
  for (auto _ : bench) {
    tv::state.selRow = row;
    tv::drawList();
    row = static_cast<std::int16_t>(row % 7 + 1);
    benchmark::DoNotOptimize(tv::screenBuffer());
  }
}
BENCHMARK(BM_DrawList);

// Showing a highlighted entry of 1 MiB: the redraw takes it over as the program and fits it to
// the field, which must cost time in proportion to its length.
void BM_DrawListWithLongEntry(benchmark::State& bench) {
  tv::host::HeadlessDevice device;
  setUpChooserScreen(device);
  const auto length = static_cast<std::size_t>(bench.range(0));
  // Mostly file name, the part that is gathered from the end.
  std::string entry = "C:\\TOOLS\\" + std::string(length - 13, 'X') + ".EXE";
  tv::state.entries[1] = entry;
  tv::state.selRow = 1;
  for (auto _ : bench) {
    tv::drawList();
    benchmark::DoNotOptimize(tv::state.programPath);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) *
                          static_cast<std::int64_t>(length));
}
BENCHMARK(BM_DrawListWithLongEntry)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Presenting to a real pseudo-terminal after a highlight move, with the bytes sent per present.
void BM_TerminalPresentAfterMove(benchmark::State& bench) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    bench.SkipWithError("no pseudo-terminal");
    return;
  }
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  ::setenv("TERM", "xterm-256color", 1);
  tv::host::OpenedTerminal opened = tv::host::TerminalDevice::open(slave, slave);
  if (!opened.device) {
    bench.SkipWithError(opened.error.c_str());
    return;
  }
  static tv::host::HeadlessDevice drawing;  // the console draws into its buffer through it
  setUpChooserScreen(drawing);
  char sink[65536];
  const auto drain = [&] {
    std::size_t total = 0;
    for (ssize_t n; (n = ::read(master, sink, sizeof sink)) > 0;)
      total += static_cast<std::size_t>(n);
    return total;
  };
  opened.device->present(tv::screenBuffer(), tv::cursorState());
  drain();
  std::size_t bytes = 0;
  std::int16_t row = 1;
  for (auto _ : bench) {
    tv::state.selRow = row;
    tv::drawList();
    opened.device->present(tv::screenBuffer(), tv::cursorState());
    bytes += drain();
    row = static_cast<std::int16_t>(row % 7 + 1);
  }
  bench.counters["bytes_per_present"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  opened.device->suspend();
  drain();
  ::close(master);
}
BENCHMARK(BM_TerminalPresentAfterMove);

// Decoding typed keys and mouse drags as the terminal sends them.
void BM_InputDecoder(benchmark::State& bench) {
  const std::string input =
      "letter.txt\x1b[A\x1b[B\x1b[5~\x1b[6~\x1b[Z\t\r\x1b[<0;20;12M\x1b[<32;21;12M\x1b[<0;21;12m";
  for (auto _ : bench) {
    tv::host::InputDecoder decoder;
    for (char c : input) decoder.add(static_cast<std::uint8_t>(c));
    while (decoder.hasKey()) benchmark::DoNotOptimize(decoder.takeKey());
    while (decoder.hasMouse()) benchmark::DoNotOptimize(decoder.takeMouse());
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_InputDecoder);

// A prefix with a list of about 10 MB, for the save benchmarks.
struct LongList {
  std::filesystem::path root;
  std::filesystem::path list;
};

const LongList& longList() {
  static const LongList prepared = [] {
    LongList made;
    std::string pattern = (std::filesystem::temp_directory_path() / "tv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    made.root = pattern;
    static std::filesystem::path removedAtExit;
    removedAtExit = made.root;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removedAtExit, ignored);
    });
    std::filesystem::create_directories(made.root / "dosdevices");
    std::filesystem::create_directories(made.root / "drive_c" / "Tavelorn");
    std::filesystem::create_directory_symlink("../drive_c", made.root / "dosdevices" / "c:");
    ::setenv("TAVELORN_PREFIX", made.root.c_str(), 1);
    tv::host::resetProcessDrives();
    made.list = made.root / "drive_c" / "Tavelorn" / "BIG.DAT";
    std::string bytes;
    for (int i = 1; bytes.size() < 10'000'000; ++i) {
      bytes += "\"C:\\TOOLS\\SOME\\LONGER\\FOLDER\\PROGRAM" + std::to_string(i) + ".EXE\"\r\n";
    }
    const int fd = ::open(made.list.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
    ::close(fd);
    return made;
  }();
  return prepared;
}

// The long list as the chooser loads it: the first 99 entries read, the rest kept in the file;
// the first entry then changed, so that the save has something to write.
struct LoadedList {
  std::vector<std::string> entries;
  tv::os::FileRange rest;
};
LoadedList loadLongList(int round) {
  LoadedList loaded;
  tv::openInput("C:\\Tavelorn\\BIG.DAT");
  while (!tv::atEnd() && loaded.entries.size() < 99) loaded.entries.push_back(tv::readField());
  loaded.rest = tv::keepRemainder();
  tv::closeFile();
  loaded.entries[0] = "C:\\CHANGED\\ROUND" + std::to_string(round % 2) + ".EXE";
  return loaded;
}

// The save: the entries written, the rest copied file to file, the new file synced.
void saveLongList(const LoadedList& loaded) {
  tv::openOutput("C:\\Tavelorn\\BIG.DAT");
  for (const std::string& entry : loaded.entries) tv::writeLine("\"" + entry + "\"");
  tv::writeRange(loaded.rest);
  tv::closeFile();
  ::close(loaded.rest.fd);
}

// Loading a list of 10 MB and saving it with one entry changed.
void BM_SaveLongList(benchmark::State& bench) {
  const LongList& list = longList();
  int round = 0;
  for (auto _ : bench) saveLongList(loadLongList(++round));
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(list.list)));
}
BENCHMARK(BM_SaveLongList)->Unit(benchmark::kMillisecond);

// The save alone, as the chooser makes it at its end: the list was loaded before (untimed).
void BM_SaveLongListOnly(benchmark::State& bench) {
  const LongList& list = longList();
  int round = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    const LoadedList loaded = loadLongList(++round);
    bench.ResumeTiming();
    saveLongList(loaded);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(list.list)));
}
BENCHMARK(BM_SaveLongListOnly)->Unit(benchmark::kMillisecond);

// The yardstick: what `cp` of the same file and a sync of the copy cost.
void BM_CopyFileAndSync(benchmark::State& bench) {
  const LongList& list = longList();
  const std::filesystem::path copy = list.root / "copy.dat";
  std::vector<char> block(128 * 1024);
  for (auto _ : bench) {
    const int in = ::open(list.list.c_str(), O_RDONLY);
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (ssize_t got; (got = ::read(in, block.data(), block.size())) > 0;) {
      if (::write(out, block.data(), static_cast<std::size_t>(got)) != got) std::abort();
    }
    ::fsync(out);
    ::close(out);
    ::close(in);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(list.list)));
}
BENCHMARK(BM_CopyFileAndSync)->Unit(benchmark::kMillisecond);

// The yardstick the save is held to: the `cp` command copying the same file to a new name,
// process start included (it does not sync).
void BM_CpCommand(benchmark::State& bench) {
  const LongList& list = longList();
  const std::string copy = (list.root / "cp.dat").string();
  const std::string source = list.list.string();
  for (auto _ : bench) {
    bench.PauseTiming();
    ::unlink(copy.c_str());
    bench.ResumeTiming();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execlp("cp", "cp", source.c_str(), copy.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      bench.SkipWithError("cp failed");
      break;
    }
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(list.list)));
}
BENCHMARK(BM_CpCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

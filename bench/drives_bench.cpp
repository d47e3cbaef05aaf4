#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/drives.h"

namespace {

namespace fs = std::filesystem;

// A prefix whose drive C holds a file six folders deep, each folder with a few dozen neighbours,
// named as people name them (lower case, so every folder must be read for twins).
struct DeepTree {
  fs::path root;
  fs::path prefix;
  fs::path file;

  DeepTree() {
    std::string pattern = (fs::temp_directory_path() / "tv-bench-drives-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    prefix = root / "prefix";
    fs::create_directories(prefix / "dosdevices");
    fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
    fs::create_symlink("/", prefix / "dosdevices" / "z:");
    fs::path folder = prefix / "drive_c";
    for (const char* name : {"home", "projects", "thesis", "chapter two", "figures", "drafts"}) {
      folder /= name;
      fs::create_directories(folder);
      for (int i = 0; i < 40; ++i) std::ofstream(folder / ("note " + std::to_string(i) + ".txt"));
    }
    file = folder / "Final Version.txt";
    std::ofstream(file) << "x";
    // Listings are kept only for folders that stood unchanged a while.
    std::this_thread::sleep_for(std::chrono::seconds(4));
  }
  ~DeepTree() { fs::remove_all(root); }
};

DeepTree& tree() {
  static DeepTree made;
  return made;
}

// What a program that starts pays: its first Drives names the path.
void BM_DosNamesDeepPathFirstTime(benchmark::State& state) {
  DeepTree& deep = tree();
  for (auto _ : state) {
    tv::host::Drives drives(deep.prefix);
    benchmark::DoNotOptimize(drives.toDos(deep.file));
  }
}
BENCHMARK(BM_DosNamesDeepPathFirstTime);

// The same path named again by the same Drives, as the interpreter and chooser do.
void BM_DosNamesDeepPathAgain(benchmark::State& state) {
  DeepTree& deep = tree();
  tv::host::Drives drives(deep.prefix);
  benchmark::DoNotOptimize(drives.toDos(deep.file));
  for (auto _ : state) benchmark::DoNotOptimize(drives.toDos(deep.file));
}
BENCHMARK(BM_DosNamesDeepPathAgain);

}  // namespace

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/text.h"
#include "os/child_start.h"
#include "os/posix.h"
#include "support/temp_folder.h"

namespace tv::shell {
namespace {

namespace fs = std::filesystem;

const fs::path kBin = TV_BIN_DIR;

// The reference: Debian's DOSBox, run headless, where one is installed. Where its shell departs
// from MS-DOS (no FOR, no REN with wildcards, its own messages, the redirection of a batch run
// lost at the first line that redirects), the batches below do not go.
fs::path dosbox() {
  const char* path = std::getenv("PATH");
  for (std::string_view folder : host::splitAt(path != nullptr ? path : "", ':')) {
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / "dosbox";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Random batches over a small world: three files, a folder SUB, a variable X and the batch's
// arguments. What they show is written to LOG.LOG with >>, which both shells keep; messages,
// whose wording DOSBox has its own, go to the screen and are not compared.
std::string randomLine(std::mt19937& random) {
  const std::vector<std::string> files = {"A.TXT", "B.TXT", "C.DOC"};
  const std::vector<std::string> words = {"w1", "w2", "w3"};
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  const std::string f = pick(files);
  const std::string w = pick(words);
  std::string other = pick(files);
  while (other == f) other = pick(files);
  const std::vector<std::string> lines = {
      "ECHO " + w + ">" + f,
      "ECHO " + w + ">>" + f,
      "TYPE " + f + ">>LOG.LOG",
      "TYPE SUB\\" + f + ">>LOG.LOG",
      "DEL " + f,
      "DEL *.TXT",
      "ERASE SUB\\*.TXT",
      "COPY " + f + " " + other,
      "COPY " + f + " SUB",
      "COPY *.TXT SUB",
      "IF EXIST " + f + " ECHO yes " + f + ">>LOG.LOG",
      "IF NOT EXIST " + f + " ECHO no " + f + ">>LOG.LOG",
      "IF EXIST SUB\\NUL ECHO folder>>LOG.LOG",
      "IF EXIST NUL ECHO here>>LOG.LOG",
      "IF EXIST " + f + "\\ ECHO slash>>LOG.LOG",
      "IF EXIST *.TXT ECHO some txt>>LOG.LOG",
      "IF NOT EXIST SUB\\*.TXT ECHO none in sub>>LOG.LOG",
      "SET X=" + w,
      "SET X=",
      "ECHO [%X%] [%x%]>>LOG.LOG",
      "ECHO [%1] [%2]>>LOG.LOG",
      "SHIFT",
      "IF %1==" + w + " ECHO same>>LOG.LOG",
      "REN " + f + " " + other,
      "MD SUB\\" + w,
      "RD SUB\\" + w,
  };
  return pick(lines);
}

// What the batch logged, its messages left out: DOSBox has its own wording for them.
std::string withoutMessages(const std::string& log) {
  std::string kept;
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    const char first = log[start];
    if ((first >= 'a' && first <= 'z') || first == '[') kept += log.substr(start, end - start);
    start = end;
  }
  return kept;
}

// Every file and folder below `folder`, names in capitals, with the bytes of each file.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = host::upperCased(fs::relative(entry.path(), folder).string());
    if (entry.is_directory()) {
      tree[name + "/"] = "";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes(std::istreambuf_iterator<char>(in), {});
      tree[name] = name == "LOG.LOG" ? withoutMessages(bytes) : std::move(bytes);
    }
  }
  return tree;
}

int runQuietly(const std::string& program, std::vector<std::string> arguments,
               std::vector<std::string> environment, const fs::path& folder) {
  os::FileDescriptor null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  os::ChildStart start;
  start.program = program;
  start.arguments = std::move(arguments);
  start.environment.emplace(std::move(environment));
  start.workingDirectory = folder.string();
  start.stdinFromNull = true;
  start.stdoutFd = null.get();
  start.stderrFd = null.get();
  const os::Child child = os::startChild(start);
  if (child.error != 0) return -1;
  return os::waitForChild(child.pid);
}

TEST(DosboxDifferential, RandomBatchesLeaveWhatDosboxLeaves) {
  const fs::path reference = dosbox();
  if (reference.empty()) GTEST_SKIP() << "no dosbox here to compare with";
  tv::testing::TempFolder root("tvshell-dosbox");
  const fs::path ours = root.path() / "prefix" / "drive_c";
  const fs::path theirs = root.path() / "dosbox";
  fs::create_directories(root.path() / "prefix" / "dosdevices");
  fs::create_directory_symlink("../drive_c", root.path() / "prefix" / "dosdevices" / "c:");
  fs::create_directories(root.path() / "home");

  constexpr int kBatches = 120;
  std::mt19937 random(7);
  std::string all = "@ECHO OFF\r\n";
  for (int n = 0; n < kBatches; ++n) {
    const std::string folder = "K" + std::to_string(n);
    // One DOSBox runs them all, so each starts without the variable the one before set.
    std::string batch = "@ECHO OFF\r\nSET X=\r\nCD \\" + folder + "\r\nMD SUB\r\n";
    for (int i = 0; i < 14; ++i) batch += randomLine(random) + "\r\n";
    batch += "ERASE SUB\\*.TXT\r\nRD SUB\r\n";
    for (const fs::path& side : {ours, theirs}) {
      fs::create_directories(side / folder);
      std::ofstream(side / ("T" + std::to_string(n) + ".BAT"), std::ios::binary) << batch;
    }
    all += "CALL C:\\T" + std::to_string(n) + ".BAT w1 w2\r\n";
  }
  // DOSBox's own start-up runs few lines: the batches are CALLed from one of its drive's.
  std::ofstream(theirs / "ALL.BAT", std::ios::binary) << all;
  const std::string autoexec = "mount c " + theirs.string() + "\nc:\nCALL C:\\ALL.BAT\nexit\n";
  std::ofstream(root.path() / "dosbox.conf")
      << "[sdl]\noutput=surface\n[sblaster]\nsbtype=none\n[speaker]\npcspeaker=false\n"
         "tandy=off\n[midi]\nmpu401=none\n[autoexec]\n"
      << autoexec;

  const std::vector<std::string> variables = {
      "HOME=" + (root.path() / "home").string(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
      "TAVELORN_PREFIX=" + (root.path() / "prefix").string(), "PATH=/usr/bin:/bin"};
  ASSERT_EQ(runQuietly(reference.string(),
                       {"dosbox", "-conf", (root.path() / "dosbox.conf").string(), "-exit"},
                       variables, root.path()),
            0);
  for (int n = 0; n < kBatches; ++n) {
    runQuietly((kBin / "tvshell").string(),
               {"tvshell", "/C", "C:\\T" + std::to_string(n) + ".BAT", "w1", "w2"}, variables,
               ours);
  }
  // A reference that ran nothing would agree with nothing run.
  int logged = 0;
  for (int n = 0; n < kBatches; ++n) {
    logged += fs::exists(theirs / ("K" + std::to_string(n)) / "LOG.LOG") ? 1 : 0;
  }
  ASSERT_GT(logged, kBatches / 2) << "DOSBox ran too few of the batches";
  for (int n = 0; n < kBatches; ++n) {
    const std::string folder = "K" + std::to_string(n);
    std::ifstream in(ours / ("T" + std::to_string(n) + ".BAT"), std::ios::binary);
    EXPECT_EQ(treeOf(ours / folder), treeOf(theirs / folder))
        << "batch:\n"
        << std::string(std::istreambuf_iterator<char>(in), {});
  }
}

}  // namespace
}  // namespace tv::shell

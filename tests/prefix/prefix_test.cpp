#include "prefix/prefix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/drives.h"
#include "support/host_files.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

using testing::readText;
using testing::writeText;

// "/tmp/x/bin/nano" as the template lists it through z: -> /.
std::string entry(const fs::path& host) {
  std::string dos = "Z:" + host.string();
  for (char& c : dos) c = c == '/' ? '\\' : c;
  return "\"" + dos + "\"\r\n";
}

class Temporary : public ::testing::Test {
 protected:
  // A stand-in program: any executable file will do, nothing runs it.
  fs::path stub(const fs::path& path) const {
    writeText(path, "#!/bin/sh\n", fs::perms(0755));
    return path;
  }
  testing::TempFolder temp_{"tv-prefix"};
  fs::path root_ = temp_.path();
};

class Template : public Temporary {
 protected:
  void SetUp() override {
    prefix_ = root_ / "prefix";
    fs::create_directories(prefix_ / "dosdevices");
    fs::create_symlink("/", prefix_ / "dosdevices" / "z:");
  }
  std::string list(const std::string& searchPath, std::vector<std::string> preferred = {}) const {
    const host::Drives drives(prefix_);
    return templateList({searchPath, std::move(preferred)}, drives);
  }
  fs::path prefix_;
};

TEST_F(Template, PreferredCommandsComeFirstThenEditorsAndPagersThenXdgOpen) {
  const fs::path bin = root_ / "bin";
  for (const char* name : {"nano", "vim", "less", "more", "xdg-open", "code", "most"}) {
    stub(bin / name);
  }
  const fs::path own = stub(root_ / "opt" / "my-editor");
  struct Case {
    std::vector<std::string> preferred;  // VISUAL, EDITOR, PAGER as set
    std::vector<std::string> expected;   // names in bin, or "own"
  };
  const Case cases[] = {
      {{}, {"nano", "vim", "less", "more", "xdg-open"}},
      // By the first word; a word with a '/' is a host path, wherever it lies.
      {{"code --wait", "vim", "most -s"}, {"code", "vim", "most", "nano", "less", "xdg-open"}},
      {{own.string() + " -f"}, {"own", "nano", "vim", "less", "more", "xdg-open"}},
      // Not found, empty or blank: left out, the rest as without them.
      {{"nosuch", "", "   "}, {"nano", "vim", "less", "more", "xdg-open"}},
      {{"  \tless  "}, {"less", "nano", "vim", "more", "xdg-open"}},
      // One line per program, however often it is named.
      {{"vim", "vim -n", (bin / "vim").string()}, {"vim", "nano", "less", "more", "xdg-open"}},
      {{"xdg-open", "", "more"}, {"xdg-open", "more", "nano", "vim", "less"}},
  };
  for (const Case& c : cases) {
    std::string expected;
    for (const std::string& name : c.expected) expected += entry(name == "own" ? own : bin / name);
    std::string shown;
    for (const std::string& value : c.preferred) shown += "[" + value + "] ";
    EXPECT_EQ(list(bin.string(), c.preferred), expected) << shown;
  }
}

TEST_F(Template, AtMostSixLinesAndXdgOpenKeepsItsLine) {
  const fs::path editors = root_ / "editors";
  for (const char* name :
       {"nano", "vim", "less", "vi", "emacs", "micro", "mcedit", "joe", "more"}) {
    stub(editors / name);
  }
  const fs::path desktop = root_ / "desktop";
  stub(desktop / "xdg-open");
  stub(root_ / "extra" / "code");
  stub(root_ / "extra" / "most");
  const std::string both = editors.string() + ":" + desktop.string();

  EXPECT_EQ(list(editors.string()), entry(editors / "nano") + entry(editors / "vim") +
                                        entry(editors / "less") + entry(editors / "vi") +
                                        entry(editors / "emacs") + entry(editors / "micro"));
  EXPECT_EQ(list(both), entry(editors / "nano") + entry(editors / "vim") + entry(editors / "less") +
                            entry(editors / "vi") + entry(editors / "emacs") +
                            entry(desktop / "xdg-open"));
  const std::string extra = (root_ / "extra").string();
  EXPECT_EQ(list(both + ":" + extra, {"code", "emacs", "most"}),
            entry(root_ / "extra" / "code") + entry(editors / "emacs") +
                entry(root_ / "extra" / "most") + entry(editors / "nano") + entry(editors / "vim") +
                entry(desktop / "xdg-open"));
  // Named first, xdg-open needs no line of its own at the end.
  EXPECT_EQ(list(both, {"xdg-open"}), entry(desktop / "xdg-open") + entry(editors / "nano") +
                                          entry(editors / "vim") + entry(editors / "less") +
                                          entry(editors / "vi") + entry(editors / "emacs"));
}

TEST_F(Template, OnlyProgramsThatCanRunAndBeWrittenInAListAreTaken) {
  // The first folder's nano cannot run and its vim is a folder: the ones further on count.
  const fs::path first = root_ / "first";
  const fs::path second = root_ / "second";
  writeText(first / "nano", "not a program\n");
  fs::create_directories(first / "vim");
  stub(second / "nano");
  stub(second / "vim");
  // Folders a DOS word cannot carry (a blank, a quote) are reached through their aliases.
  stub(root_ / "my bin" / "less");
  stub(root_ / "q\"bin" / "more");
  // Relative folders (an empty field is the working folder) would depend on where tv ran.
  stub(root_ / "vi");
  const fs::path saved = fs::current_path();
  fs::current_path(root_);
  const std::string path = first.string() + ":" + second.string() + ":" +
                           (root_ / "my bin").string() + ":" + (root_ / "q\"bin").string() +
                           "::.:first";
  auto throughAlias = [&](const std::string& folder, const std::string& name) {
    std::string dos = "Z:" + root_.string() + "\\" + host::dosAlias(folder) + "\\" + name;
    for (char& c : dos) c = c == '/' ? '\\' : c;
    return "\"" + dos + "\"\r\n";
  };
  EXPECT_EQ(list(path, {"less"}), throughAlias("my bin", "less") + entry(second / "nano") +
                                      entry(second / "vim") + throughAlias("q\"bin", "more"));
  EXPECT_EQ(list(""), "");
  fs::current_path(saved);
}

TEST_F(Template, OneFolderReachedTwiceGivesOneLine) {
  // As /bin and /usr/bin on a system whose /bin leads to /usr/bin.
  const fs::path real = root_ / "usr" / "bin";
  stub(real / "nano");
  stub(real / "less");
  fs::create_symlink(real, root_ / "bin");
  const std::string path = (root_ / "bin").string() + ":" + real.string();
  EXPECT_EQ(list(path, {(real / "nano").string()}),
            entry(real / "nano") + entry(root_ / "bin" / "less"));
}

// The environment of one test: set or unset, given back afterwards.
class Environment {
 public:
  void set(const char* name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class Prefix : public Temporary {
 protected:
  void SetUp() override {
    prefix_ = root_ / "prefix";
    home_ = prefix_ / "drive_c" / "Tavelorn";
    programs_ = root_ / "installed";
    stub(programs_ / "tvchoose");
    stub(programs_ / "tvshell");
    bin_ = root_ / "bin";
    for (const char* name : {"nano", "vim", "less", "code"}) stub(bin_ / name);
    environment_.set("PATH", bin_.string());
    for (const char* name : {"VISUAL", "EDITOR", "PAGER"}) environment_.set(name, std::nullopt);
  }
  host::Result<PreparedPrefix> prepare() const { return preparePrefix(prefix_, programs_); }

  Environment environment_;
  fs::path prefix_, home_, programs_, bin_;
};

// A prefix that cannot be made usable is refused with the path and the host's errno, and what is
// there is left as it was.
TEST_F(Prefix, AFileWhereThePrefixGoesIsRefusedWithItsPath) {
  writeText(prefix_, "mine");
  const host::Result<PreparedPrefix> outcome = prepare();
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.failure().message.find(prefix_.string()), std::string::npos)
      << outcome.failure().message;
  EXPECT_NE(outcome.failure().err, 0);
  EXPECT_EQ(readText(prefix_), "mine");
}

TEST_F(Prefix, FirstUseSeedsTheTemplateFromTheEnvironmentAndOnlyARemovedOneIsWrittenAgain) {
  environment_.set("VISUAL", "code -w");
  environment_.set("EDITOR", "nano");
  environment_.set("PAGER", "less -R");
  const host::Result<PreparedPrefix> first = prepare();
  ASSERT_TRUE(first) << first.failure().message;
  EXPECT_TRUE(first->created);
  const std::string seeded =
      entry(bin_ / "code") + entry(bin_ / "nano") + entry(bin_ / "less") + entry(bin_ / "vim");
  EXPECT_EQ(readText(home_ / "TD.DAT"), seeded);

  // Other settings later change nothing: the template is the user's now.
  environment_.set("VISUAL", "vim");
  writeText(home_ / "TD.DAT", "\"C:\\MINE\\ED.EXE\"\r\n");
  ASSERT_TRUE(prepare().ok());
  EXPECT_EQ(readText(home_ / "TD.DAT"), "\"C:\\MINE\\ED.EXE\"\r\n");
  fs::remove(home_ / "TD.DAT");
  const host::Result<PreparedPrefix> again = prepare();
  ASSERT_TRUE(again) << again.failure().message;
  EXPECT_FALSE(again->created);
  // Removed, it comes back as first use would make it now.
  EXPECT_EQ(readText(home_ / "TD.DAT"),
            entry(bin_ / "vim") + entry(bin_ / "nano") + entry(bin_ / "less"));

  // A new prefix with the settings unset lists what PATH has.
  for (const char* name : {"VISUAL", "EDITOR", "PAGER"}) environment_.set(name, std::nullopt);
  prefix_ = root_ / "other-prefix";
  home_ = prefix_ / "drive_c" / "Tavelorn";
  ASSERT_TRUE(prepare().ok());
  EXPECT_EQ(readText(home_ / "TD.DAT"),
            entry(bin_ / "nano") + entry(bin_ / "vim") + entry(bin_ / "less"));
}

TEST_F(Prefix, ProgramLinksFollowTheRunningProgramsAndTheUsersOwnStay) {
  const fs::path other = root_ / "build" / "bin";  // another copy: a build tree
  stub(other / "tvchoose");
  stub(other / "tvshell");
  const fs::path mine = stub(root_ / "mine" / "chooser");
  fs::create_symlink(programs_, root_ / "installed-link");

  enum class Kind { Link, File };
  struct Case {
    const char* what;
    Kind kind;
    fs::path before;  // the link's target, or nothing for a missing link
    fs::path after;   // the link's target afterwards
  };
  const auto cases = [&](const fs::path& link, const std::string& program) -> std::vector<Case> {
    const fs::path relative = fs::relative(programs_ / program, link.parent_path());
    return {
        {"missing", Kind::Link, {}, programs_ / program},
        {"another copy", Kind::Link, other / program, programs_ / program},
        {"a copy that has gone", Kind::Link, root_ / "gone" / program, programs_ / program},
        {"a program of another name that has gone", Kind::Link, root_ / "gone" / "x",
         programs_ / program},
        {"the user's own program", Kind::Link, mine, mine},
        {"this program by another road", Kind::Link, root_ / "installed-link" / program,
         root_ / "installed-link" / program},
        {"this program by a relative link", Kind::Link, relative, relative},
        {"a file of the user's", Kind::File, {}, {}},
    };
  };
  ASSERT_TRUE(prepare().ok());
  const std::vector<std::pair<fs::path, std::string>> links = {
      {home_ / "TvChoose.EXE", "tvchoose"}, {prefix_ / "drive_c" / "COMMAND.COM", "tvshell"}};
  for (const auto& [link, program] : links) {
    for (const Case& c : cases(link, program)) {
      fs::remove(link);
      if (c.kind == Kind::File) {
        writeText(link, "mine");
      } else if (!c.before.empty()) {
        fs::create_symlink(c.before, link);
      }
      const host::Result<PreparedPrefix> outcome = prepare();
      EXPECT_TRUE(outcome) << c.what << ": " << (outcome ? "" : outcome.failure().message);
      if (c.kind == Kind::File) {
        EXPECT_FALSE(fs::is_symlink(link)) << c.what;
        EXPECT_EQ(readText(link), "mine") << c.what;
      } else {
        ASSERT_TRUE(fs::is_symlink(link)) << link << ": " << c.what;
        EXPECT_EQ(fs::read_symlink(link), c.after) << link << ": " << c.what;
      }
      // No temporary link is left beside it.
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(link.parent_path())) {
        names.push_back(e.path().filename().string());
      }
      for (const std::string& name : names) {
        EXPECT_NE(name.front(), '.') << "left over in " << link.parent_path() << ": " << name;
      }
    }
  }
}

}  // namespace
}  // namespace tv::app

#include "seed/seed.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/drives.h"
#include "os/search_path.h"
#include "support/host_files.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

using testing::readText;
using testing::writeText;

std::string desktopEntry(const std::string& exec, const std::string& types,
                         const std::string& more = "") {
  return "[Desktop Entry]\nType=Application\nName=Some program\nExec=" + exec +
         "\nMimeType=" + types + "\n" + more;
}

// Entries of one folder come in the order of their ids. A private machine: programs in bin/, the
// desktop data in data/ (the data home) and system/ (the data dirs), the user's settings in
// config/, a mailcap, and a prefix whose template names C:\UTIL\EDIT and the machine's own
// bin/less.
class Seed : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::makePrefix(prefix_);
    fs::create_symlink("/", prefix_ / "dosdevices" / "z:");
    for (const char* name :
         {"viewer", "reader", "editor", "pager", "less", "shower", "hidden", "kdeonly", "gnomeonly",
          "copy", "mcview", "tv", "tvchoose", "tvshell"}) {
      writeText(root_ / "bin" / name, "#!/bin/sh\n", fs::perms(0755));
    }
    writeText(system_ / "mime" / "globs2",
              "# made by hand\n"
              "50:application/pdf:*.pdf\n"
              "50:text/x-csrc:*.c:cs\n"
              "50:text/plain:*.txt\n"
              "50:application/x-nothing:*.none\n");
    writeText(system_ / "mime" / "subclasses", "text/x-csrc text/plain\n");
    writeText(system_ / "mime" / "aliases", "application/x-pdf application/pdf\n");
    writeText(home_ / "TD.DAT",
              "\"C:\\UTIL\\EDIT\"\r\n\"" + dos(root_ / "bin" / "less") + "\"\r\n");
    places_.dataDirs = {data_, system_};
    places_.configDirs = {config_};
    places_.mailcaps = {root_ / "mailcap"};
    places_.display = true;
    const std::vector<fs::path> folders = {root_ / "bin"};
    places_.findProgram = [folders](std::string_view word) -> std::optional<fs::path> {
      if (word.find('/') != std::string_view::npos) {
        return os::isProgram(word) ? std::optional<fs::path>(word) : std::nullopt;
      }
      return os::findProgram(word, folders);
    };
  }

  // The DOS path of a host path through z: -> /.
  static std::string dos(const fs::path& host) {
    std::string text = "Z:" + host.string();
    for (char& c : text) c = c == '/' ? '\\' : c;
    return text;
  }
  std::string line(const std::string& program) const {
    return "\"" + dos(root_ / "bin" / program) + "\"\r\n";
  }
  const std::string kTemplate = "\"C:\\UTIL\\EDIT\"\r\n";  // and bin/less, when not listed yet

  Seeding seed(const std::string& list, const std::string& file,
               const fs::path& content = {}) const {
    const host::Drives drives(prefix_);
    return seedList(drives, list, file, places_, content);
  }
  // A list written with `programs` before the template, or with none found no list at all.
  void expectList(Seeding outcome, const std::string& list,
                  const std::vector<std::string>& programs, const char* what) const {
    const fs::path file = home_ / (list + ".DAT");
    if (programs.empty()) {
      EXPECT_EQ(outcome, Seeding::NothingFound) << what;
      EXPECT_FALSE(fs::exists(file)) << what;
      return;
    }
    std::string expected;
    for (const std::string& program : programs) expected += program;
    EXPECT_EQ(outcome, Seeding::Written) << what;
    EXPECT_EQ(readText(file), expected + kTemplate + line("less")) << what;
  }

  testing::TempFolder temp_{"tv-seed"};
  fs::path root_ = temp_.path();
  fs::path prefix_ = root_ / "prefix";
  fs::path home_ = prefix_ / "drive_c" / "Tavelorn";
  fs::path data_ = root_ / "data";
  fs::path system_ = root_ / "system";
  fs::path config_ = root_ / "config";
  desktop::Places places_;
};

TEST_F(Seed, TheDefaultThenTheOtherEntriesThenMailcapThenTheTemplate) {
  writeText(system_ / "applications" / "viewer.desktop",
            desktopEntry("viewer %U", "application/pdf;"));
  // Found by its id kde-reader.desktop; its Exec word is quoted and escaped.
  writeText(system_ / "applications" / "kde" / "reader.desktop",
            desktopEntry("\"reader\" --page=1 %f", "application/x-pdf;image/png;"));
  writeText(data_ / "applications" / "editor.desktop",
            desktopEntry(root_.string() + "/bin/editor %F", "text/plain;application/pdf"));
  writeText(config_ / "mimeapps.list",
            "[Default Applications]\napplication/pdf=gone.desktop;kde-reader.desktop\n");
  writeText(root_ / "mailcap",
            "# the console viewers\n"
            "application/pdf; pager %s; needsterminal\n"
            "application/pdf; less '%s'; \\\n  copiousoutput\n"
            "application/*; shower %s; test=test -n \"$DISPLAY\"\n"
            "application/pdf; viewer %s\n");
  ASSERT_EQ(seed("PDF", "report.pdf"), Seeding::Written);
  // The default with its words, the data home's entry, the data dir's, mailcap's (the viewer
  // already listed, the copiousoutput filter no viewer), then the template.
  EXPECT_EQ(readText(home_ / "PDF.DAT"), line("reader --page=1") + line("editor") + line("viewer") +
                                             line("pager") + line("shower") + kTemplate +
                                             line("less"));
}

// tv's own desktop entry offers tv for text, and mailcap may name the chooser or the interpreter
// (through a link too): a new list holds none of them, only the other programs.
TEST_F(Seed, NoProgramOfTavelornItselfIsOffered) {
  fs::create_symlink(root_ / "bin" / "tvchoose", root_ / "bin" / "chooser");
  writeText(system_ / "applications" / "tv.desktop",
            desktopEntry("tv -- %f", "text/plain;", "Terminal=true\n"));
  writeText(system_ / "applications" / "pager.desktop",
            desktopEntry("pager %f", "text/plain;", "Terminal=true\n"));
  writeText(root_ / "mailcap",
            "text/plain; tvshell %s; needsterminal\n"
            "text/plain; chooser %s; needsterminal\n"
            "text/plain; editor %s; needsterminal\n");
  ASSERT_EQ(seed("TXT", "notes.txt"), Seeding::Written);
  EXPECT_EQ(readText(home_ / "TXT.DAT"), line("pager") + line("editor") + kTemplate + line("less"));
}

struct Case {
  const char* what;
  const char* file;
  bool display;
  const char* desktops;               // XDG_CURRENT_DESKTOP, split
  std::vector<std::string> programs;  // before the template, or none at all: the template copy
};

TEST_F(Seed, WhichProgramsAreOffered) {
  writeText(system_ / "applications" / "viewer.desktop",
            desktopEntry("viewer %f", "application/pdf"));
  writeText(system_ / "applications" / "pager.desktop",
            desktopEntry("pager %f", "application/pdf;text/plain;", "Terminal=true\n"));
  writeText(system_ / "applications" / "hidden.desktop",
            desktopEntry("hidden %f", "application/pdf", "Hidden=true\n"));
  writeText(system_ / "applications" / "menuless.desktop",
            desktopEntry("hidden %f", "application/pdf", "NoDisplay=true\n"));
  writeText(system_ / "applications" / "link.desktop",
            "[Desktop Entry]\nType=Link\nURL=x\nExec=hidden\nMimeType=application/pdf\n");
  writeText(system_ / "applications" / "kdeonly.desktop",
            desktopEntry("kdeonly %f", "application/pdf", "OnlyShowIn=KDE;\n"));
  writeText(system_ / "applications" / "gnomeonly.desktop",
            desktopEntry("gnomeonly %f", "application/pdf", "NotShowIn=KDE;XFCE;\n"));
  writeText(system_ / "applications" / "tried.desktop",
            desktopEntry("viewer %f", "application/pdf", "TryExec=notthere\n"));
  writeText(system_ / "applications" / "absent.desktop",
            desktopEntry("notthere %f", "application/pdf"));
  // A data home entry of the same id takes the data dir's place: hidden, it takes it away.
  writeText(data_ / "applications" / "shower.desktop",
            desktopEntry("shower %f", "text/plain", "Hidden=true\n"));
  writeText(system_ / "applications" / "shower.desktop", desktopEntry("shower %f", "text/plain"));
  writeText(system_ / "applications" / "copy.desktop",
            desktopEntry("copy %f", "text/x-csrc", "Terminal=true\n"));
  writeText(root_ / "mailcap",
            "text/plain; editor %s; needsterminal\n"
            "text/plain; mcview %s; test=test -x /usr/bin/mcview\n"
            "text/plain; reader -l %s; copiousoutput\n");

  const host::Drives drives(prefix_);
  const std::string copyAlias = "\"" + *programDosPath(drives, root_ / "bin" / "copy") + "\"\r\n";
  ASSERT_NE(copyAlias, line("copy")) << "a program named like a built-in command gets its alias";
  const Case cases[] = {
      {"the graphical and the terminal ones, for no desktop",
       "a.pdf",
       true,
       "",
       {line("gnomeonly"), line("pager"), line("viewer")}},
      {"without a display only the terminal ones", "a.pdf", false, "", {line("pager")}},
      {"OnlyShowIn and NotShowIn",
       "a.pdf",
       true,
       "ubuntu:KDE",
       {line("kdeonly"), line("pager"), line("viewer")}},
      {"a pattern without a case flag takes any case",
       "A.PDF",
       true,
       "XFCE",
       {line("pager"), line("viewer")}},
      {"the exact type first, then its parent's; no test is run",
       "x.c",
       false,
       "",
       {copyAlias, line("pager"), line("editor")}},
      {"a case-sensitive pattern", "x.C", false, "", {}},
      {"a type no program takes", "x.none", true, "", {}},
      {"a name no pattern matches", "README", true, "", {}},
  };
  for (const Case& c : cases) {
    places_.display = c.display;
    places_.desktops.clear();
    for (std::string_view d = c.desktops; !d.empty();) {
      const std::size_t colon = d.find(':');
      places_.desktops.emplace_back(d.substr(0, colon));
      d = colon == std::string_view::npos ? std::string_view() : d.substr(colon + 1);
    }
    const std::string list = "L" + std::to_string(&c - cases);
    expectList(seed(list, c.file), list, c.programs, c.what);
  }
}

TEST_F(Seed, TheListsAddAndRemoveAndTheFirstInstalledDefaultWins) {
  writeText(system_ / "applications" / "viewer.desktop",
            desktopEntry("viewer %f", "application/pdf"));
  writeText(system_ / "applications" / "reader.desktop",
            desktopEntry("reader %f", "application/pdf"));
  writeText(system_ / "applications" / "pager.desktop", desktopEntry("pager %f", "text/plain"));
  writeText(system_ / "applications" / "hidden.desktop",
            desktopEntry("hidden %f", "", "NoDisplay=true\n"));
  // The desktop's own list comes before the plain one in a folder; the config home before the
  // data dirs' lists.
  places_.desktops = {"KDE"};
  writeText(config_ / "kde-mimeapps.list",
            "[Default Applications]\napplication/pdf=pager.desktop\n");
  writeText(config_ / "mimeapps.list",
            "[Default Applications]\napplication/pdf=viewer.desktop\n"
            "[Added Associations]\napplication/pdf=hidden.desktop;\n"
            "[Removed Associations]\napplication/pdf=reader.desktop\n");
  writeText(system_ / "applications" / "mimeapps.list",
            "[Added Associations]\napplication/pdf=reader.desktop;\n");
  ASSERT_EQ(seed("PDF", "a.pdf"), Seeding::Written);
  // pager is the default though its entry names no PDF; a menuless entry the user added counts.
  EXPECT_EQ(readText(home_ / "PDF.DAT"),
            line("pager") + line("hidden") + line("viewer") + kTemplate + line("less"));
}

TEST_F(Seed, AnExistingListStaysByteForByteAndNoDataGivesTheTemplateCopy) {
  writeText(system_ / "applications" / "viewer.desktop",
            desktopEntry("viewer %f", "application/pdf"));
  const std::string mine = "\"C:\\MINE\\ED.EXE\"\n  odd,\"rest\"";
  writeText(home_ / "pdf.dat", mine);  // found as DOS finds it, without regard to case
  EXPECT_EQ(seed("PDF", "a.pdf"), Seeding::ListThere);
  EXPECT_EQ(readText(home_ / "pdf.dat"), mine);
  EXPECT_FALSE(fs::exists(home_ / "PDF.DAT"));

  // A list name the chooser refuses makes no list.
  EXPECT_EQ(seed("P+F", "a.p+f"), Seeding::NotWritten);

  places_.dataDirs = {root_ / "nothing"};
  places_.mailcaps = {root_ / "nothing" / "mailcap"};
  fs::remove(home_ / "pdf.dat");
  EXPECT_EQ(seed("PDF", "a.pdf"), Seeding::NothingFound);
  EXPECT_FALSE(fs::exists(home_ / "PDF.DAT"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(home_)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"TD.DAT"}) << "no temporary file is left";
}

TEST_F(Seed, AProgramInALinkedFolderIsListedOnce) {
  // As /bin and /usr/bin on a system whose /bin leads to /usr/bin: the desktop entry names the
  // program through the link, mailcap by a name that PATH finds in the real folder.
  const fs::path real = root_ / "usr" / "bin";
  writeText(real / "x", "#!/bin/sh\n", fs::perms(0755));
  fs::create_directory_symlink(real, root_ / "linked");
  const std::vector<fs::path> folders = {real};
  places_.findProgram = [folders](std::string_view word) -> std::optional<fs::path> {
    if (word.find('/') != std::string_view::npos) {
      return os::isProgram(word) ? std::optional<fs::path>(word) : std::nullopt;
    }
    return os::findProgram(word, folders);
  };
  writeText(system_ / "applications" / "x.desktop",
            desktopEntry((root_ / "linked" / "x").string() + " %f", "application/pdf"));
  writeText(root_ / "mailcap", "application/pdf; x %s\n");
  ASSERT_EQ(seed("PDF", "a.pdf"), Seeding::Written);
  EXPECT_EQ(readText(home_ / "PDF.DAT"),
            "\"" + dos(root_ / "linked" / "x") + "\"\r\n" + kTemplate + line("less"));
}

TEST_F(Seed, AFifoAmongTheDataIsNeverWaitedOn) {
  fs::create_directories(system_ / "applications");
  fs::create_directories(config_);
  for (const fs::path& fifo :
       {system_ / "applications" / "fifo.desktop", config_ / "mimeapps.list", root_ / "mailcap"}) {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << fifo;
  }
  writeText(system_ / "applications" / "viewer.desktop",
            desktopEntry("viewer %f", "application/pdf"));
  ASSERT_EQ(seed("PDF", "a.pdf"), Seeding::Written);
  EXPECT_EQ(readText(home_ / "PDF.DAT"), line("viewer") + kTemplate + line("less"));
}

}  // namespace
}  // namespace tv::app

namespace tv::app {
namespace {

// The template is read as the chooser loads it: a comma parts two fields, a line ended by LF
// alone is a line, and a quoted field that starts with a blank is skipped.
TEST_F(Seed, TheTemplateIsReadAsTheChooserLoadsIt) {
  writeText(system_ / "applications" / "viewer.desktop",
            desktopEntry("viewer %U", "application/pdf;"));
  writeText(home_ / "TD.DAT",
            "\"C:\\UTIL\\EDIT\",\"C:\\UTIL\\VIEW\"\n\" C:\\UTIL\\SKIPPED\"\r\n"
            "C:\\UTIL\\PLAIN\r\n");
  ASSERT_EQ(seed("PDF", "report.pdf"), Seeding::Written);
  EXPECT_EQ(readText(home_ / "PDF.DAT"), line("viewer") + "\"C:\\UTIL\\EDIT\"\r\n" +
                                             "\"C:\\UTIL\\VIEW\"\r\n" + "\"C:\\UTIL\\PLAIN\"\r\n");
}

}  // namespace
}  // namespace tv::app

namespace tv::app {
namespace {

using namespace std::string_literals;

// What a new list holds for what the desktop data says: each case on data of its own, with a
// display unless it says otherwise. Empty: nothing is offered, and the chooser copies the
// template.
TEST_F(Seed, WhatANewListHoldsForEachShapeOfCommand) {
  for (const char* name : {"env", "sh", "python3", "w3m", "cat"}) {
    writeText(root_ / "bin" / name, "#!/bin/sh\n", fs::perms(0755));
  }
  places_.findProgram = desktopProgramFinder({root_ / "bin"});
  writeText(system_ / "mime" / "globs2",
            "50:text/plain:*.txt\n50:text/html:*.html\n50:image/png:*.png\n");
  writeText(system_ / "mime" / "magic",
            "MIME-Magic\0\n[50:image/png]\n>0=\0\x04\x89PNG\n[40:application/x-blob]\n"
            ">0=\0\x02\xff\xfe\n1>4=\0\x01Z\n"s);
  writeText(root_ / "README", "Read me first.\n\xC3\xA9t\xC3\xA9\n");
  writeText(root_ / "picture", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s);
  writeText(root_ / "blob", "\xff\xfe\0\0Z"s);
  writeText(root_ / "other-blob", "\xff\xfe\0\0Y"s);
  writeText(root_ / "latin", "caf\xE9\n");
  struct Shape {
    const char* what;
    std::string desktopExec;  // for text/plain, image/png and application/x-blob
    std::string mailcap;
    const char* file;
    bool display;
    std::vector<std::string> programs;
  };
  const std::string emacsclient =
      "sh -c \"if [ -n \\\\\"\\\\$*\\\\\" ]; then exec viewer --alternate-editor= "
      "--display=\\\\\"\\\\$DISPLAY\\\\\" \\\\\"\\\\$@\\\\\"; else exec viewer "
      "--create-frame; fi\" sh %F";
  const std::string cat = (root_ / "bin" / "cat").string();
  const Shape cases[] = {
      {"a wrapper through a shell, as emacsclient's", emacsclient, "", "notes.txt", true, {}},
      {"a shell given the file", "sh %f", "", "notes.txt", true, {}},
      {"a script interpreter given the file", "python3 %f", "", "notes.txt", true, {}},
      {"an entry with options",
       "viewer --page=1 -x %f",
       "",
       "notes.txt",
       true,
       {line("viewer --page=1 -x")}},
      {"an env wrapper", "env FOO=1 viewer %U", "", "notes.txt", true, {line("env FOO=1 viewer")}},
      {"env starting a shell", "env FOO=1 sh %f", "", "notes.txt", true, {}},
      {"env starting nothing", "env FOO=1 %f", "", "notes.txt", true, {}},
      {"a NUL in the program word",
       cat + "\0/../../../"s + root_.string() + "/bin/viewer %f",
       "",
       "notes.txt",
       true,
       {}},
      {"the field code in the middle", "viewer %f --then", "", "notes.txt", true, {}},
      {"a word with a blank", "viewer \"two words\" %f", "", "notes.txt", true, {}},
      {"a word with a backslash", "viewer \"a\\\\\\\\b\" %f", "", "notes.txt", true, {}},
      {"a mailcap line with options, no display",
       "",
       "text/html; w3m -T text/html %s; needsterminal\n",
       "page.html",
       false,
       {"\"" + dos(root_ / "bin" / "w3m") + " -T text/html\"\r\n"}},
      {"a copiousoutput filter",
       "",
       "text/plain; viewer -dump %s; copiousoutput\n",
       "notes.txt",
       true,
       {}},
      {"a mailcap command reading standard input",
       "",
       "text/plain; viewer\n",
       "notes.txt",
       true,
       {}},
      {"a mailcap command the shell would change",
       "",
       "text/plain; viewer $HOME/x %s\n",
       "notes.txt",
       true,
       {}},
      {"a mailcap wrapper through a shell",
       "",
       "text/plain; sh -c 'viewer %s'\n",
       "notes.txt",
       true,
       {}},
      {"a mailcap line with a control character",
       "",
       "text/plain; viewer %s; needsterminal\x1b\n",
       "notes.txt",
       true,
       {}},
      {"a text file without an extension", "viewer %f", "", "README", true, {line("viewer")}},
      {"a binary file without an extension, its magic naming a type",
       "shower %f",
       "",
       "picture",
       true,
       {line("shower")}},
      {"a magic test indented under another", "pager %f", "", "blob", true, {line("pager")}},
      {"the indented test failing", "pager %f", "", "other-blob", true, {}},
      {"a file neither magic nor UTF-8 names", "viewer %f", "", "latin", true, {}},
      {"a file that does not exist yet", "viewer %f", "", "NEW", true, {}},
  };
  for (const Shape& c : cases) {
    fs::remove_all(system_ / "applications");
    fs::remove(root_ / "mailcap");
    if (!c.desktopExec.empty()) {
      writeText(system_ / "applications" / "one.desktop",
                desktopEntry(c.desktopExec, "text/plain;text/html;image/png;application/x-blob"));
    }
    if (!c.mailcap.empty()) writeText(root_ / "mailcap", c.mailcap);
    places_.display = c.display;
    const std::string list = "M" + std::to_string(&c - cases);
    expectList(seed(list, c.file, root_ / c.file), list, c.programs, c.what);
  }
}

}  // namespace
}  // namespace tv::app

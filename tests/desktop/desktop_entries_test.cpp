#include "desktop/desktop_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/mailcap.h"

namespace tv::desktop {
namespace {

// The program and the words before the file, unquoted; empty when the entry is not one to offer.
TEST(DesktopEntry, TheExecLineUnquotedUpToTheFileCode) {
  struct Case {
    std::string exec;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"viewer %U", {"viewer"}},
      {"  viewer   --new  %f ", {"viewer", "--new"}},
      {"\"/opt/My Viewer/bin/view\" %F", {"/opt/My Viewer/bin/view"}},
      // The string escapes first (\\\\ is one backslash), then the quoting rules.
      {"\"a\\\\\"b\\\\$c\" %u", {"a\"b$c"}},
      {"sh -c \"echo 100%%\" sh %f", {"sh", "-c", "echo 100%", "sh"}},
      // A blank made by \s separates, unless it is quoted.
      {"ed\\sit \"ed\\sit\" %f", {"ed", "it", "ed it"}},
      // %i %c %k and the deprecated codes stand for nothing.
      {"view %i --k %c %k %d %D %n %N %v %m %f", {"view", "--k"}},
      {"env FOO=1 prog %f", {"env", "FOO=1", "prog"}},
      // No file, the file not last, twice, within a word or quoted: not offered.
      {"viewer", {}},
      {"%f", {}},
      {"view %f --then", {}},
      {"view %F %f", {}},
      {"view --at=%u", {}},
      {"view \"%f\"", {}},
      // A code the Desktop Entry Specification does not name, a lone %, an unquoted reserved
      // character, a quote within a word or left open, an unescaped $ inside quotes, "=" in the
      // program.
      {"view %x %f", {}},
      {"view 100% %f", {}},
      {"view a;b %f", {}},
      {"view $HOME %f", {}},
      {"view a\"b\" %f", {}},
      {"view \"open %f", {}},
      {"view \"a$b\" %f", {}},
      {"A=1 view %f", {}},
      // A control character made by an escape, as one written as it is.
      {"view \"a\\nb\" %f", {}},
      {"view \"a\\tb\" %f", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseDesktopEntry("[Desktop Entry]\nExec=" + c.exec + "\n").exec, c.words) << c.exec;
  }
}

// A line holding a control character is no line of the file, whichever key it names.
TEST(DesktopEntry, ALineWithAControlCharacterIsIgnoredWhole) {
  using namespace std::string_literals;
  const DesktopEntry entry = parseDesktopEntry(
      "[Desktop Entry]\nType=Application\nExec=/usr/bin/cat\0/../../../etc/shadow %f\n"
      "MimeType=text/plain;\x1b;\nTerminal=true\x7f\n"s);
  EXPECT_TRUE(entry.application);
  EXPECT_TRUE(entry.exec.empty());
  EXPECT_TRUE(entry.mimeTypes.empty());
  EXPECT_FALSE(entry.terminal);
}

TEST(DesktopEntry, OnlyTheDesktopEntryGroupCounts) {
  const DesktopEntry entry = parseDesktopEntry(
      "# comment\n[Desktop Entry]\nType=Application\nName[de]=Betrachter\n"
      "MimeType=Application/PDF;image/x\\;y;\nOnlyShowIn=KDE;\nTerminal=true\nNoDisplay=false\n"
      "[Desktop Action new]\nExec=other\nHidden=true\n");
  EXPECT_TRUE(entry.application);
  EXPECT_TRUE(entry.terminal);
  EXPECT_FALSE(entry.hidden);
  EXPECT_FALSE(entry.noDisplay);
  EXPECT_TRUE(entry.exec.empty());
  EXPECT_EQ(entry.mimeTypes, (std::vector<std::string>{"application/pdf", "image/x;y"}));
  EXPECT_EQ(entry.onlyShowIn, std::vector<std::string>{"KDE"});
}

TEST(Mailcap, EntriesFieldsAndFlags) {
  using namespace std::string_literals;
  const std::vector<MailcapEntry> entries = parseMailcap(
      "# comment\n\n"
      "text/plain; less %s; needsterminal\n"
      "Application/PDF; mupdf %s; test=test -n \"$DISPLAY\" ; nametemplate=%s.pdf\n"
      "application/x-tar; /bin/tar tvf %s; \\\n copiousoutput\n"
      "text/*; view %s; test=test -x /usr/bin/vim\n"
      "image/png; show \\; %s\n"
      "text/html; w3m -T text/html %s; needsterminal \x01\n"
      "text/x-evil; ed\0it %s\n"s);
  ASSERT_EQ(entries.size(), 5u) << "entries holding a control character are no entries";
  EXPECT_EQ(entries[0].type, "text/plain");
  EXPECT_EQ(entries[0].command, "less %s");
  EXPECT_TRUE(entries[0].terminal);
  EXPECT_EQ(entries[1].type, "application/pdf");
  EXPECT_TRUE(entries[1].needsDisplay);
  EXPECT_FALSE(entries[1].otherTest);
  EXPECT_FALSE(entries[1].terminal);
  EXPECT_EQ(entries[2].command, "/bin/tar tvf %s");
  EXPECT_TRUE(entries[2].copiousOutput) << "on the continued line";
  EXPECT_FALSE(entries[2].terminal);
  EXPECT_TRUE(entries[3].otherTest);
  EXPECT_EQ(entries[4].command, "show ; %s");
}

}  // namespace
}  // namespace tv::desktop

#include "desktop/desktop_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/mailcap.h"

namespace tv::desktop {
namespace {

TEST(DesktopEntry, TheExecLineUnquotedWithoutFieldCodes) {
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
      {"sh -c \"echo 100%%\"", {"sh", "-c", "echo 100%"}},
      {"%f", {}},
      // A blank made by \s separates, unless it is quoted.
      {"ed\\sit \"ed\\sit\"", {"ed", "it", "ed it"}},
      {"view --at=%u", {"view", "--at="}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseDesktopEntry("[Desktop Entry]\nExec=" + c.exec + "\n").exec, c.words) << c.exec;
  }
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
  const std::vector<MailcapEntry> entries = parseMailcap(
      "# comment\n\n"
      "text/plain; less %s; needsterminal\n"
      "Application/PDF; mupdf %s; test=test -n \"$DISPLAY\" ; nametemplate=%s.pdf\n"
      "application/x-tar; /bin/tar tvf %s; \\\n copiousoutput\n"
      "text/*; view %s; test=test -x /usr/bin/vim\n"
      "image/png; show \\; %s\n");
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].type, "text/plain");
  EXPECT_EQ(entries[0].command, "less %s");
  EXPECT_TRUE(entries[0].terminal);
  EXPECT_EQ(entries[1].type, "application/pdf");
  EXPECT_TRUE(entries[1].needsDisplay);
  EXPECT_FALSE(entries[1].otherTest);
  EXPECT_FALSE(entries[1].terminal);
  EXPECT_EQ(entries[2].command, "/bin/tar tvf %s");
  EXPECT_TRUE(entries[2].terminal) << "copiousoutput, on the continued line";
  EXPECT_TRUE(entries[3].otherTest);
  EXPECT_EQ(entries[4].command, "show ; %s");
}

}  // namespace
}  // namespace tv::desktop

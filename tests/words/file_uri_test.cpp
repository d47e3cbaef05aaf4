#include <gtest/gtest.h>

#include <string>

#include "words/words.h"

namespace tv::app {
namespace {

using namespace std::string_literals;

TEST(FileUri, WhatAWordThatMayBeAUrlNames) {
  using Kind = UrlWord::Kind;
  struct Case {
    std::string word;
    Kind kind;
    std::string path;
  };
  const Case cases[] = {
      {"file:///home/you/a%20b.txt", Kind::File, "/home/you/a b.txt"},
      {"file://localhost/tmp/x.md", Kind::File, "/tmp/x.md"},
      {"FILE://LocalHost/tmp/x.md", Kind::File, "/tmp/x.md"},
      {"file:/tmp/x.md", Kind::File, "/tmp/x.md"},
      {"file:///tmp/caf%C3%A9%2fx", Kind::File, "/tmp/caf\xC3\xA9/x"},
      {"file:///tmp/100%25.txt", Kind::File, "/tmp/100%.txt"},
      {"file:///tmp/page.html#part", Kind::File, "/tmp/page.html"},
      {"file:///tmp/a.txt?x=1", Kind::File, "/tmp/a.txt"},
      {"file://otherhost/tmp/x.md", Kind::Refused, ""},
      {"file:///tmp/bad%2", Kind::Refused, ""},
      {"file:///tmp/bad%zz", Kind::Refused, ""},
      {"file:///tmp/nul%00x", Kind::Refused, ""},
      {"file://", Kind::Refused, ""},
      {"file:relative", Kind::Refused, ""},
      {"https://example.com/page.html", Kind::Refused, ""},
      {"ftp://host/x", Kind::Refused, ""},
      {"mailto:you@example.com", Kind::Refused, ""},
      {"MAILTO:you@example.com", Kind::Refused, ""},
      // No URL: a host path, a DOS path, a name with a colon.
      {"notes.txt", Kind::NotUrl, ""},
      {"/tmp/https://x", Kind::NotUrl, ""},
      {"C://x", Kind::NotUrl, ""},
      {"C:\\TEXT\\X.TXT", Kind::NotUrl, ""},
      {"todo:list.txt", Kind::NotUrl, ""},
      {"2024:notes", Kind::NotUrl, ""},
  };
  for (const Case& c : cases) {
    const UrlWord read = readUrlWord(c.word);
    EXPECT_EQ(read.kind, c.kind) << c.word;
    EXPECT_EQ(read.path, c.path) << c.word;
    EXPECT_EQ(read.reason.empty(), c.kind != Kind::Refused) << c.word;
    if (c.kind == Kind::Refused) {
      EXPECT_NE(read.reason.find(c.word), std::string::npos) << "the message names it: " << c.word;
    }
  }
}

}  // namespace
}  // namespace tv::app

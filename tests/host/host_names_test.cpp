#include "host/host_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace tv::host {
namespace {

TEST(HostNames, EveryHostPathComesBackByteForByte) {
  const std::vector<HostName> names = {
      {"Z:\\HOME\\YOU\\MYREPO~R2AU9L.DOCX", "/home/you/My Report.docx"},
      {"Z:\\home\\you\\dup.txt", "/home/you/dup.txt"},
      {"Z:\\X\\100%.txt", "/x/100%.txt"},
      {"Z:\\X\\A~1.TXT", "/x/a;b=c%41\n\r\t\x01\x7F\xC3\xA9 |\"*.txt"},
  };
  const std::string encoded = encodeHostNames(names);
  for (char c : encoded) {
    EXPECT_TRUE(c > 32 && c < 127) << "only printable ASCII in the variable: " << encoded;
  }
  const std::vector<HostName> decoded = decodeHostNames(encoded);
  ASSERT_EQ(decoded.size(), names.size()) << encoded;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(decoded[i].dosWord, names[i].dosWord);
    EXPECT_EQ(decoded[i].hostPath, names[i].hostPath);
  }
  EXPECT_EQ(encodeHostNames({{"A B", "/a=b;c"}}), "A%20B=/a%3Db%3Bc");
  EXPECT_EQ(encodeHostNames({}), "");
}

TEST(HostNames, MalformedPiecesAreLeftOut) {
  const std::vector<HostName> decoded =
      decodeHostNames("GOOD=/good;noequals;BAD%4=/x;=/empty;EMPTY=;A=/a%zz;;LAST=/last%41");
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0].dosWord, "GOOD");
  EXPECT_EQ(decoded[0].hostPath, "/good");
  EXPECT_EQ(decoded[1].dosWord, "LAST");
  EXPECT_EQ(decoded[1].hostPath, "/lastA");
}

TEST(HostNames, WordsAreLookedUpAsDosComparesNames) {
  ::setenv(std::string(kHostNamesVariable).c_str(),
           encodeHostNames({{"Z:\\home\\you\\brandnew.txt", "/home/you/brandnew.txt"},
                            {"Z:\\X\\CAF~L2SCUF.TXT", "/x/caf\xC3\xA9.txt"},
                            {"z:\\x\\caf~l2scuf.txt", "/second/wins/nothing"}})
               .c_str(),
           1);
  struct Case {
    std::string word;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"Z:\\HOME\\YOU\\BRANDNEW.TXT", "/home/you/brandnew.txt"},
      {"z:\\home\\you\\brandnew.txt", "/home/you/brandnew.txt"},
      {"Z:\\X\\CAF~L2SCUF.TXT", "/x/caf\xC3\xA9.txt"},
      {"Z:\\HOME\\YOU\\BRANDNEW.TX", std::nullopt},  // whole words only
      {"Z:\\HOME\\YOU\\BRANDNEW.TXT2", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mappedHostPath(c.word), c.host) << c.word;
  // A piece decodeHostNames leaves out answers for nothing, whatever its word.
  ::setenv(std::string(kHostNamesVariable).c_str(),
           "Z%3A%5CA.TXT=/bad%zz;Z%3A%5CA.TXT=;Z%3A%5CA.TX%4=/x;Z%3A%5Ca.txt=/good", 1);
  EXPECT_EQ(mappedHostPath("Z:\\A.TXT"), "/good");
  EXPECT_EQ(mappedHostPath("Z:\\A.TX"), std::nullopt);
  ::setenv(std::string(kHostNamesVariable).c_str(), "", 1);
  EXPECT_EQ(mappedHostPath("Z:\\HOME\\YOU\\BRANDNEW.TXT"), std::nullopt);
  ::unsetenv(std::string(kHostNamesVariable).c_str());
  EXPECT_EQ(mappedHostPath("Z:\\HOME\\YOU\\BRANDNEW.TXT"), std::nullopt);
}

TEST(HostNames, OnlyTheRunsOwnVariablesAreKeptFromHostPrograms) {
  struct Case {
    std::string entry;
    bool runOnly;
  };
  const Case cases[] = {
      {"TAVELORN_HOSTNAMES=A=%2F", true},
      {"TAVELORN_HOSTNAMES=", true},
      {"TAVELORN_RUN_DRIVES=Y=/deep", true},
      {"TAVELORN_BATCH=/run/user/1000/tavelorn/TV-1.Bat", true},
      {"TAVELORN_PREFIX=/home/you/.tavelorn", false},  // the prefix is the user's, not the run's
      {"TAVELORN_BATCHES=x", false},
      {"TAVELORN_BATCH", false},
      {"XTAVELORN_BATCH=x", false},
      {"PATH=/usr/bin", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isRunOnlyVariable(c.entry), c.runOnly) << c.entry;
}

}  // namespace
}  // namespace tv::host

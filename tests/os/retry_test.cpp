#include "os/retry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <utility>
#include <vector>

namespace tv::os {
namespace {

struct Answer {
  long result;
  int error;
};

struct Case {
  const char* what;
  std::vector<Answer> answers;  // what the call gives, one per call
  std::size_t calls;            // how many calls it takes
  long result;
  int error;
};

TEST(RetryOnInterrupt, CallsAgainOnlyWhileInterrupted) {
  const std::vector<Case> cases = {
      {"done at once", {{5, 0}}, 1, 5, 0},
      {"interrupted twice, then done", {{-1, EINTR}, {-1, EINTR}, {3, 0}}, 3, 3, 0},
      {"another failure ends it", {{-1, EIO}, {7, 0}}, 1, -1, EIO},
      {"interrupted, then another failure", {{-1, EINTR}, {-1, EAGAIN}, {1, 0}}, 2, -1, EAGAIN},
      // errno left at EINTR by an earlier call does not make a success look interrupted.
      {"a success with a stale errno", {{0, EINTR}, {9, 0}}, 1, 0, EINTR},
  };
  for (const Case& c : cases) {
    std::size_t calls = 0;
    const long result = retryOnInterrupt([&] {
      const Answer answer = c.answers.at(calls++);
      errno = answer.error;
      return answer.result;
    });
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
  }
}

}  // namespace
}  // namespace tv::os

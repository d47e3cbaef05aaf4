#include "host/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <variant>

namespace tv::host {
namespace {

TEST(Result, HoldsTheValueOrTheFailure) {
  Result<std::string> done = std::string("C:\\UTIL\\ED");
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, "C:\\UTIL\\ED");
  EXPECT_EQ(done->size(), 10u);
  EXPECT_THROW((void)done.failure(), std::bad_variant_access);

  Result<std::string> refused = Failure{"ED: no such program", 0};
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().message, "ED: no such program");
  EXPECT_EQ(refused.failure().err, 0);
  EXPECT_THROW((void)refused.value(), std::bad_variant_access);
}

TEST(Result, GivesUpAValueThatCannotBeCopied) {
  Result<std::unique_ptr<int>> made = std::make_unique<int>(7);
  ASSERT_TRUE(made);
  const std::unique_ptr<int> taken = std::move(made).value();
  EXPECT_EQ(*taken, 7);
}

TEST(Status, IsDoneUnlessGivenAFailure) {
  const Status done;
  EXPECT_TRUE(done.ok());
  const Status failed = failureOf("/tmp/TV.Bat", ENOSPC);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure().err, ENOSPC);
  EXPECT_EQ(failed.failure().message, "/tmp/TV.Bat: No space left on device");
}

}  // namespace
}  // namespace tv::host

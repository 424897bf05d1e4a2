/*
 * Exercises Result, Error, Wrap and Map from the core result header: the accessors for success and
 * failure, Unit for results that carry no value, how Wrap chains messages and keeps each cause
 * reachable, Map's short-circuit on failure, and Unwrap ending the process when the result holds
 * an error.
 */
#include "tamsel/core/result.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsel {
namespace {

TEST(ResultTest, SuccessHoldsItsValueAndNoError) {
  Result<std::string> r = Ok(std::string("value"));
  EXPECT_TRUE(r.IsOk());
  EXPECT_FALSE(r.IsErr());
  EXPECT_EQ(r.Unwrap(), "value");
  EXPECT_FALSE(r.Error().has_value());
}

TEST(ResultTest, FailureHoldsTheErrorAndTheEmptyValue) {
  // An Error converts straight into a Result of any value type; here the held vector stays empty.
  Result<std::vector<int>> r = Error("boom");
  EXPECT_FALSE(r.IsOk());
  EXPECT_TRUE(r.IsErr());
  ASSERT_TRUE(r.Error().has_value());
  EXPECT_EQ(r.Error()->Message(), "boom");
  EXPECT_EQ(r.Error()->Cause(), nullptr);
}

TEST(ResultTest, UnitResultCarriesOnlySuccessOrTheError) {
  Result<Unit> ok = Ok();
  EXPECT_TRUE(ok.IsOk());
  EXPECT_EQ(ok.Unwrap(), Unit{});
  Result<Unit> failed = Error("nope");
  EXPECT_EQ(failed.Error()->Message(), "nope");
}

TEST(ResultTest, WrapKeepsTheCauseReachable) {
  Error root("no such file");
  // Wrap builds "context: inner message", and each level keeps a pointer to the Error it wrapped.
  Error mid = Wrap("reading file a.md", root);
  Error top = Wrap("cannot read plan", mid);
  EXPECT_EQ(top.Message(), "cannot read plan: reading file a.md: no such file");
  ASSERT_NE(top.Cause(), nullptr);
  EXPECT_EQ(top.Cause()->Message(), "reading file a.md: no such file");
  ASSERT_NE(top.Cause()->Cause(), nullptr);
  EXPECT_EQ(top.Cause()->Cause()->Message(), "no such file");
}

TEST(ResultTest, MapOfFailurePassesTheSameErrorAndNeverCallsTheStep) {
  // Compares the cause pointers, not their text, so Map must pass the stored Error on as is.
  Result<int> failed = Wrap("outer", Error("inner"));
  int calls = 0;
  Result<std::string> mapped = Map(failed, [&](int) {
    ++calls;
    return std::string("x");
  });
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(mapped.IsErr());
  EXPECT_EQ(mapped.Error()->Message(), "outer: inner");
  // The very same cause object travels on, not a copy of its text.
  EXPECT_EQ(mapped.Error()->Cause(), failed.Error()->Cause());
}

TEST(ResultTest, MapOfSuccessCallsTheStepOnce) {
  int calls = 0;
  Result<std::string> mapped = Map(Ok(41), [&](int v) {
    ++calls;
    return std::to_string(v + 1);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(mapped.Unwrap(), "42");
  // A step that returns an empty string still gives a success.
  Result<std::string> empty = Map(Ok(1), [](int) { return std::string(); });
  ASSERT_TRUE(empty.IsOk());
  EXPECT_EQ(empty.Unwrap(), "");
}

// The DeathTest suffix makes gtest run these tests first; EXPECT_DEATH matches the dying process's
// stderr against the message.
TEST(ResultDeathTest, UnwrapOfFailureEndsTheProcessWithTheError) {
  Result<int> failed = Error("the stored error");
  EXPECT_DEATH((void)failed.Unwrap(), "the stored error");
}

}  // namespace
}  // namespace tamsel

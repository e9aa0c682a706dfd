// EXPECT_OK and ASSERT_OK for Status and Result values: on failure the test
// output shows the expression and the failure's message.
#pragma once

#include <gtest/gtest.h>

namespace zandrel::testing {

template <typename S>
auto FailureMessage(const S& s) -> decltype(s.message()) {
  return s.message();
}
template <typename R>
auto FailureMessage(const R& r) -> decltype(r.status().message()) {
  return r.status().message();
}

template <typename T>
::testing::AssertionResult AssertOk(const char* expression, const T& value) {
  if (value.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expression << " failed: " << FailureMessage(value);
}

}  // namespace zandrel::testing

#define EXPECT_OK(expression) EXPECT_PRED_FORMAT1(::zandrel::testing::AssertOk, expression)
#define ASSERT_OK(expression) ASSERT_PRED_FORMAT1(::zandrel::testing::AssertOk, expression)

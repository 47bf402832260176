/*
 * Checks that GuardedMain passes on the wrapped function's own status, and turns an exception into
 * a message on the given stream and status 1.
 */
#include "platform/guarded_main.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <stdexcept>

TEST(GuardedMain, AnExceptionBecomesAMessageAndStatusOne) {
  const std::pair<std::function<int()>, std::string> cases[] = {
      {[] { return 7; }, ""},
      {[]() -> int { throw std::bad_alloc(); }, "k9: out of memory\n"},
      {[]() -> int { throw std::length_error("basic_string::_M_create"); },
       "k9: unexpected error: basic_string::_M_create\n"},
      {[]() -> int { throw 42; }, "k9: unexpected error\n"},
  };
  for (const auto& [main, message] : cases) {
    std::ostringstream err;
    int status = platform::GuardedMain("k9", main, err);
    // An empty message marks the one case that returns normally, with 7.
    EXPECT_EQ(status, message.empty() ? 7 : 1) << message;
    EXPECT_EQ(err.str(), message);
  }
}

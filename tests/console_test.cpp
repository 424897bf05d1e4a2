/*
 * Checks TaggedLine: only the tag is wrapped in its colour code and the reset, then one space and
 * the message follow unchanged, and one line feed ends the line, even for an empty or multi-line
 * message.
 */
#include "console.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleTest, TaggedLineColoursOnlyTheTag) {
  struct Case {
    std::string_view colour, tag, message;
    std::string want;
  };
  const Case cases[] = {
      {color::kBlue, "[INFO]", "Plan: 3 issues in 2 groups",
       "\033[0;34m[INFO]\033[0m Plan: 3 issues in 2 groups\n"},
      {color::kGreen, "[OK]", "100% done", "\033[0;32m[OK]\033[0m 100% done\n"},
      {color::kYellow, "[WARN]", "two\nlines", "\033[1;33m[WARN]\033[0m two\nlines\n"},
      {color::kRed, "[ERROR]", "", "\033[0;31m[ERROR]\033[0m \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(TaggedLine(c.colour, c.tag, c.message), c.want);
  }
}

}  // namespace

/*
 * Tests the command-line reader: accepted argument lists and the flags they yield, rejected lists
 * with their exact messages, the help outcome, the usage listing and the quoting helper. Expected
 * Flags start from defaults with one lambda's change, and both sides are rendered to text so a
 * mismatch shows every field.
 */
#include "flags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Describe(const Flags& f) {
  return "plan=" + f.plan + " group=" + std::to_string(f.group) +
         " sequential=" + std::to_string(f.sequential) + " dry-run=" + std::to_string(f.dryRun) +
         " timeout=" + std::to_string(f.timeout) + " cleanup=" + std::to_string(f.cleanup) +
         " sort=" + std::to_string(f.sort);
}

// Captureless lambdas convert to this function pointer; every field the change leaves alone keeps
// its default.
Flags With(void (*change)(Flags&)) {
  Flags f;
  change(f);
  return f;
}

TEST(FlagsTest, AcceptedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    Flags want;
  };
  // Switches accept a value only after =, such as T, 1 or false. Integers take their base from a
  // prefix, a bare leading 0 meaning octal so 010 is 8, allow single underscores between digits,
  // and span the full int64_t range; a repeated flag keeps its last value.
  const Case cases[] = {
      {{}, Flags{}},
      {{"-sort"}, With([](Flags& f) { f.sort = true; })},
      {{"--sort"}, With([](Flags& f) { f.sort = true; })},
      {{"-sort=false"}, Flags{}},
      {{"-sort=T", "-cleanup=1"}, With([](Flags& f) { f.sort = f.cleanup = true; })},
      // A switch never takes the next argument: "false" ends the flags.
      {{"-sort", "false", "-cleanup"}, With([](Flags& f) { f.sort = true; })},
      {{"-timeout", "5"}, With([](Flags& f) { f.timeout = 5; })},
      {{"-timeout=5"}, With([](Flags& f) { f.timeout = 5; })},
      {{"--timeout=-3"}, With([](Flags& f) { f.timeout = -3; })},
      {{"-group=010"}, With([](Flags& f) { f.group = 8; })},
      {{"-group=0x10"}, With([](Flags& f) { f.group = 16; })},
      {{"-group=0X1f"}, With([](Flags& f) { f.group = 31; })},
      {{"-group=0o17"}, With([](Flags& f) { f.group = 15; })},
      {{"-group=0b101"}, With([](Flags& f) { f.group = 5; })},
      {{"-group=1_000"}, With([](Flags& f) { f.group = 1000; })},
      {{"-group=0x_1f"}, With([](Flags& f) { f.group = 31; })},
      {{"-group=+7"}, With([](Flags& f) { f.group = 7; })},
      {{"-group=0"}, Flags{}},
      {{"-group=-9223372036854775808"},
       With([](Flags& f) { f.group = std::numeric_limits<int64_t>::min(); })},
      {{"-timeout=9223372036854775807"},
       With([](Flags& f) { f.timeout = std::numeric_limits<int64_t>::max(); })},
      // A text flag takes the next argument whatever it holds.
      {{"-plan", "-sort"}, With([](Flags& f) { f.plan = "-sort"; })},
      {{"-plan=a=b"}, With([](Flags& f) { f.plan = "a=b"; })},
      {{"-plan="}, With([](Flags& f) { f.plan = ""; })},
      {{"-timeout", "5", "-timeout", "7"}, With([](Flags& f) { f.timeout = 7; })},
      // Flags end at the first non-flag, at "-", at "" and after "--".
      {{"extra", "-sort"}, Flags{}},
      {{"-", "-sort"}, Flags{}},
      {{"", "-sort"}, Flags{}},
      {{"--", "-sort"}, Flags{}},
      {{"-dry-run", "-sequential", "--", "-x"},
       With([](Flags& f) { f.dryRun = f.sequential = true; })},
  };
  for (const Case& c : cases) {
    std::string line;
    // Brackets make empty arguments visible in the trace: {"", "-sort"} shows as [][-sort].
    for (const auto& a : c.args) line += "[" + a + "]";
    SCOPED_TRACE(line);
    FlagParse p = ParseFlags(c.args);
    // ASSERT skips comparing flags after an unexpected outcome, and the streamed error shows why.
    ASSERT_EQ(p.outcome, FlagParse::Outcome::kRun) << p.error;
    EXPECT_EQ(Describe(p.flags), Describe(c.want));
  }
}

TEST(FlagsTest, RejectedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Unknown names are reported with a single dash however many were typed; after a bare leading 0
  // only octal digits are valid, so 08 fails; an underscore must sit between two digits; values
  // past the int64_t limits report out of range instead of a parse error; three dashes or an empty
  // name are bad syntax.
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--Sort"}, "flag provided but not defined: -Sort"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-timeout"}, "flag needs an argument: -timeout"},
      {{"-sort", "-plan"}, "flag needs an argument: -plan"},
      {{"-timeout=abc"}, "invalid value \"abc\" for flag -timeout: parse error"},
      {{"-timeout", ""}, "invalid value \"\" for flag -timeout: parse error"},
      {{"-group=1.5"}, "invalid value \"1.5\" for flag -group: parse error"},
      {{"-group=08"}, "invalid value \"08\" for flag -group: parse error"},
      {{"-group=0x"}, "invalid value \"0x\" for flag -group: parse error"},
      {{"-group=_1"}, "invalid value \"_1\" for flag -group: parse error"},
      {{"-group=1__0"}, "invalid value \"1__0\" for flag -group: parse error"},
      {{"-group=1_"}, "invalid value \"1_\" for flag -group: parse error"},
      {{"-group=9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -group: value out of range"},
      {{"-group=-9223372036854775809"},
       "invalid value \"-9223372036854775809\" for flag -group: value out of range"},
      {{"-sort=yes"}, "invalid boolean value \"yes\" for -sort: parse error"},
      {{"-sort="}, "invalid boolean value \"\" for -sort: parse error"},
      {{"---sort"}, "bad flag syntax: ---sort"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=1"}, "bad flag syntax: --=1"},
      // The first bad flag stops the reading, whatever follows.
      {{"-x", "-timeout=abc"}, "flag provided but not defined: -x"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += "[" + a + "]";
    SCOPED_TRACE(line);
    FlagParse p = ParseFlags(c.args);
    EXPECT_EQ(p.outcome, FlagParse::Outcome::kError);
    EXPECT_EQ(p.error, c.error);
  }
}

TEST(FlagsTest, HelpIsAskedForByHOrHelpWithOneOrTwoDashes) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--h"}, {"-help"}, {"--help"}, {"-help=1"}, {"-sort", "-h", "-x"}}) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(ParseFlags(args).outcome, FlagParse::Outcome::kHelp);
  }
  // Reading stops at the first bad flag, so a later help request is never seen; in the -sort -h -x
  // row help comes first and -x is never read.
  EXPECT_EQ(ParseFlags({"-x", "-h"}).outcome, FlagParse::Outcome::kError);
}

TEST(FlagsTest, UsageListingByteForByte) {
  // Flags appear in name order, valued ones with int or string after the name, each description on
  // the next line after four spaces and a tab, and a default shown only for plan and timeout.
  EXPECT_EQ(Usage("./parallel-exec"),
            "Usage of ./parallel-exec:\n"
            "  -cleanup\n    \tonly cleanup existing worktrees\n"
            "  -dry-run\n    \tshow plan without executing\n"
            "  -group int\n    \texecute only this group number\n"
            "  -plan string\n    \tplan markdown file (default \"PARALLEL_EXECUTION_ORDER.md\")\n"
            "  -sequential\n    \tdisable parallel execution\n"
            "  -sort\n    \tanalyze issues and generate plan\n"
            "  -timeout int\n    \ttimeout per issue in minutes (default 30)\n");
}

TEST(FlagsTest, QuoteEscapesLikePercentQ) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"é—✓", "\"é—✓\""},
      {"\xc2\xa0", "\"\\u00a0\""},              // no-break space is not printable
      {"\xe2\x80\x8b", "\"\\u200b\""},          // zero width space
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},  // a format character beyond the BMP
      {"\xff", "\"\\xff\""},
      {"a\xe2\x80", "\"a\\xe2\\x80\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

}  // namespace

// The command line: seven flags given with one or two dashes, as name, name=value or name value.
// Pure: parsing gives a value that says what to run or what to print; the caller prints it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Flags {
  std::string plan = "PARALLEL_EXECUTION_ORDER.md";
  int64_t group = 0;
  bool sequential = false;
  bool dryRun = false;
  int64_t timeout = 30;
  bool cleanup = false;
  bool sort = false;
};

struct FlagParse {
  enum class Outcome { kRun, kHelp, kError };
  Outcome outcome = Outcome::kRun;
  Flags flags;
  std::string error;  // for kError: the message line, without its newline
};

// `args` are the arguments after the program's name. Flags end at "--", at an empty argument,
// at "-" and at the first argument that does not begin with "-"; the last occurrence wins.
FlagParse ParseFlags(const std::vector<std::string>& args);

// The usage listing, for the program started as `program`.
std::string Usage(std::string_view program);

// `text` in double quotes with Go-style escapes, as %q prints it.
std::string Quote(std::string_view text);

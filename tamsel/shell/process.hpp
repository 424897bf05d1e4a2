// Runs one external program under a deadline, without a shell, and captures its output.
// A program that ran to an end is a success whatever its exit status; only a failure to start
// it (or to wait for it) is a failed Result, worded "executing command: ...".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/core/result.hpp"

namespace tamsel {

struct CmdResult {
  std::string Stdout;
  std::string Stderr;
  int ExitCode = 0;  // 0..255, or -1 when a signal ended the program

  bool Success() const { return ExitCode == 0; }
};

// An absolute deadline, or none. There is no timer behind it, so nothing needs releasing.
class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // No deadline; never done.
  static Context Background() { return Context(std::nullopt); }

  // A child whose deadline is now + `limit` (saturating), or the parent's if that is sooner.
  // A limit of zero or less gives a context that is done at once.
  Context WithTimeout(std::chrono::nanoseconds limit) const;

  std::optional<Clock::time_point> Deadline() const { return deadline_; }
  bool Done() const { return deadline_ && Clock::now() >= *deadline_; }

 private:
  explicit Context(std::optional<Clock::time_point> deadline) : deadline_(deadline) {}
  std::optional<Clock::time_point> deadline_;
};

inline constexpr std::chrono::nanoseconds kDefaultCommandLimit = std::chrono::seconds(30);

// RunWithTimeout with a 30-second limit.
Result<CmdResult> Run(const std::string& name, const std::vector<std::string>& args);

Result<CmdResult> RunWithTimeout(const std::string& name, std::chrono::nanoseconds limit,
                                 const std::vector<std::string>& args);

// Looks `name` up on PATH (refusing a match under a relative entry) unless it holds a "/",
// starts it with stdin from /dev/null, drains stdout and stderr concurrently, and SIGKILLs the
// program itself when the deadline passes. Once the deadline has passed and the program has
// ended, the call stops waiting for output streams that its own children may still hold.
Result<CmdResult> RunWithContext(const Context& context, const std::string& name,
                                 const std::vector<std::string>& args);

}  // namespace tamsel

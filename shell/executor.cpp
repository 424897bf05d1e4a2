/*
 * Runs the agent command for one issue under a time limit and folds the outcome into an
 * ExecutionResult. It also merges a finished issue branch into master and gathers the issue
 * markdown files for parsing. ExecuteIssue times the run with steady_clock and turns the elapsed
 * span into text with formatDuration.
 */
#include "shell/executor.hpp"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "shell/worktree.hpp"
#include "tamsel/shell/file.hpp"
#include "tamsel/shell/process.hpp"

namespace shell {

namespace {

constexpr std::chrono::nanoseconds kDefaultAgentLimit = std::chrono::minutes(30);

// Only the number goes into the prompt, zero-padded to four digits: issue 7 gives
// dev/issues/0007-*.md.
std::string agentPrompt(int64_t number) {
  // The "*" is for the agent to resolve; nothing here looks for the file.
  return fmt::format(
      "Read the issue file dev/issues/{:04d}-*.md and implement all tasks. Run tests after each "
      "change. Follow pure core / impure shell pattern. When done, commit all changes with a "
      "descriptive message.",
      number);
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds elapsed) {
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  // A monotonic clock never runs backwards, so a negative span can only be a caller's slip.
  if (elapsed < nanoseconds::zero()) elapsed = nanoseconds::zero();
  // Adding 500 ms before the truncating division rounds half up: 89.5 s becomes 90 s and prints
  // "1m30s", while 1.499 s prints "1s".
  const int64_t total = (elapsed + std::chrono::milliseconds(500)) / seconds(1);
  const int64_t h = total / 3600;
  const int64_t m = total / 60 % 60;
  const int64_t s = total % 60;
  // Zero fields are kept once a larger unit shows: 3600 s prints "1h0m0s".
  if (h > 0) return fmt::format("{}h{}m{}s", h, m, s);
  if (m > 0) return fmt::format("{}m{}s", m, s);
  return fmt::format("{}s", s);
}

core::ExecutionResult ExecuteIssue(const core::WorktreeSpec& spec, std::chrono::nanoseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  const std::string prompt = agentPrompt(spec.Issue.Number);
  if (limit == std::chrono::nanoseconds::zero()) limit = kDefaultAgentLimit;

  auto run = tamsel::RunWithTimeout("claude", limit, {"-p", prompt, "--cwd", spec.WorkDir});

  core::ExecutionResult result;
  result.Issue = spec.Issue;
  // Duration is measured whether or not the run worked, so failed results carry it too.
  result.Duration = formatDuration(std::chrono::steady_clock::now() - start);
  if (run.IsErr()) {
    result.Error = run.Error()->Message();
  } else if (!run.Unwrap().Success()) {
    // A nonzero exit with empty stderr leaves Error empty, and the logs then print no error line.
    result.Error = run.Unwrap().Stderr;
  } else {
    result.Success = true;
  }
  return result;
}

tamsel::Result<tamsel::Unit> MergeBranchToMaster(const std::string& branch,
                                                 const std::string& root) {
  auto checkout = RunGit(root, {"checkout", "master"});
  // A failed checkout is returned as it is; only merge failures get the branch name added.
  if (checkout.IsErr()) return checkout;

  const std::string message = fmt::format("merge: {} — parallel execution", branch);
  auto merge = RunGit(root, {"merge", "--no-ff", "-m", message, branch});
  if (merge.IsErr())
    return tamsel::Wrap(fmt::format("merge failed for {}", branch), *merge.Error());
  return tamsel::Ok();
}

tamsel::Result<core::IssueFiles> ReadIssueFiles(const std::string& dir) {
  auto names = tamsel::ListDir(dir);
  if (names.IsErr()) return *names.Error();

  constexpr std::string_view kSuffix = ".md";
  core::IssueFiles files;
  for (const std::string& name : names.Unwrap()) {
    // Skips names not ending in .md, and README.md itself.
    if (!std::string_view(name).ends_with(kSuffix) || name == "README.md") continue;
    auto text = tamsel::ReadString(dir + "/" + name);
    // The listing is in name order, the map's own, so every name goes in at the end.
    if (text.IsOk()) files.emplace_hint(files.end(), name, std::move(text).Unwrap());
  }
  return tamsel::Ok(std::move(files));
}

}  // namespace shell

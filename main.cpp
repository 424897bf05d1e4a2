// parallel-exec: drives the coding agent through the backlog in dev/issues. Sort mode writes the
// plan of dependency groups; execute mode runs it group after group, one git worktree and one
// agent run per issue, and merges every success into master; cleanup mode sweeps worktrees.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "console.hpp"
#include "core/parser.hpp"
#include "core/planner.hpp"
#include "flags.hpp"
#include "shell/executor.hpp"
#include "shell/logger.hpp"
#include "shell/worktree.hpp"
#include "tamsel/shell/file.hpp"

namespace {

// Also the default of Flags::plan; namesRootPlan compares the last path component against it byte
// for byte.
constexpr std::string_view kPlanFile = "PARALLEL_EXECUTION_ORDER.md";
constexpr std::string_view kRule = "══════════════════════════════════════";

// The same device and inode means the same file, whatever path was used to reach it.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// PWD when it names the current directory, so a path through a link stays as the shell shows it.
std::string workingDirectory() {
  struct stat here, there;
  const char* pwd = std::getenv("PWD");
  // PWD is used only when it is absolute and stats to the same directory as "."; a stale or
  // relative PWD falls through to getcwd.
  if (pwd != nullptr && pwd[0] == '/' && ::stat(".", &here) == 0 && ::stat(pwd, &there) == 0 &&
      sameFile(here, there)) {
    return pwd;
  }
  std::string buf(4096, '\0');
  // Starts at 4096 bytes and doubles on each ERANGE; any other error goes to fatal.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) fatal("cannot get working directory: getcwd: {}", std::strerror(errno));
    buf.resize(buf.size() * 2);
  }
  // Trims the buffer to the path's length, dropping the unused NUL fill.
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// Whether `plan` names <root>/PARALLEL_EXECUTION_ORDER.md, however it is spelled.
bool namesRootPlan(const std::string& root, const std::string& plan) {
  // Example: for "sub/../PARALLEL_EXECUTION_ORDER.md" the directory is "sub/..", which stats to
  // root when sub is a directory inside root; "plan.md" fails on the name alone.
  size_t slash = plan.rfind('/');
  std::string_view base = slash == std::string::npos ? std::string_view(plan)
                                                     : std::string_view(plan).substr(slash + 1);
  if (base != kPlanFile) return false;
  // A name without a slash lives in ".", and "/PARALLEL_EXECUTION_ORDER.md" lives in "/".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : plan.substr(0, slash);
  struct stat a, b;
  return ::stat(dir.c_str(), &a) == 0 && ::stat(root.c_str(), &b) == 0 && sameFile(a, b);
}

// The -timeout minutes as a limit. Saturates instead of overflowing, so a huge value means the
// longest limit and a hugely negative one stays negative.
std::chrono::nanoseconds issueLimit(int64_t minutes) {
  // There are 60 × 10^9 nanoseconds in a minute. kMax / kPerMinute is 153722867, so values up to
  // that convert exactly (30 gives 1.8 × 10^12 ns), while 153722868 already saturates.
  constexpr int64_t kPerMinute = 60'000'000'000;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (minutes > kMax / kPerMinute) return std::chrono::nanoseconds(kMax);
  // Division truncates toward zero, so the lower bound is −153722867 and anything below it pins to
  // the minimum; 0 passes through unchanged, and ExecuteIssue turns it into 30 minutes.
  if (minutes < kMin / kPerMinute) return std::chrono::nanoseconds(kMin);
  return std::chrono::nanoseconds(minutes * kPerMinute);
}

// Reads dev/issues, sorts the pending issues into dependency groups, writes the plan to the root
// and prints an outline.
void generatePlan(const std::string& root) {
  const std::string issuesDir = root + "/dev/issues";
  const std::string planPath = root + "/" + std::string(kPlanFile);
  if (!tamsel::DirExists(issuesDir)) fatal("issues directory not found: {}", issuesDir);
  info("Reading issues from {}...", issuesDir);

  // The texts go as soon as the issues are drawn from them, before anything else is built.
  const std::vector<core::Issue> pending = [&issuesDir] {
    tamsel::Result<core::IssueFiles> files = shell::ReadIssueFiles(issuesDir);
    if (files.IsErr()) fatal("cannot read issues: {}", files.Error()->Message());
    return core::ParseIssueFiles(files.Unwrap());
  }();
  // Returns before the plan is written, so with no pending issues no plan file is created.
  if (pending.empty()) {
    warn("No pending issues found");
    return;
  }
  info("Found {} pending issues", pending.size());

  tamsel::Result<std::vector<core::IssueGroup>> sorted = core::TopologicalSort(pending);
  if (sorted.IsErr()) fatal("dependency analysis failed: {}", sorted.Error()->Message());
  const std::vector<core::IssueGroup>& groups = sorted.Unwrap();
  tamsel::Result<tamsel::Unit> written =
      tamsel::WriteString(planPath, core::GeneratePlanMarkdown(groups));
  if (written.IsErr()) fatal("cannot write plan: {}", written.Error()->Message());
  ok("Plan generated: {}", planPath);

  // The whole outline is built first and handed to Emit in a single call.
  std::string outline =
      fmt::format("\n{}Issues:{} {}\n{}Groups:{} {}\n", color::kCyan, color::kReset, pending.size(),
                  color::kCyan, color::kReset, groups.size());
  for (const core::IssueGroup& g : groups) {
    outline += fmt::format("  {}Grupo {}:{} {} issues\n", color::kBlue, g.Number, color::kReset,
                           g.Issues.size());
    for (const core::Issue& issue : g.Issues) {
      outline += fmt::format("    - #{:04d} {}\n", issue.Number, issue.Title);
    }
  }
  Emit(1, outline);
}

// One issue through its steps, for both runners; `prefix` marks the parallel runner's lines.
core::ExecutionResult runIssue(const core::WorktreeSpec& spec, std::chrono::nanoseconds limit,
                               const shell::Logger& logger, std::string_view prefix) {
  const core::Issue& issue = spec.Issue;
  info("{}Executing #{:04d} {}...", prefix, issue.Number, issue.Title);
  // The session log gets the start line before the agent runs and the result line after, so a run
  // that never finishes shows as a START with no result.
  logger.LogIssueStart(issue);
  core::ExecutionResult result = shell::ExecuteIssue(spec, limit);
  logger.LogIssueResult(result);
  if (result.Success) {
    ok("{}#{:04d} completed in {}", prefix, issue.Number, result.Duration);
  } else {
    warn("{}#{:04d} failed: {}", prefix, issue.Number, result.Error);
  }
  return result;
}

// Runs the specs in order on the calling thread; results match specs one to one.
std::vector<core::ExecutionResult> executeSequential(const std::vector<core::WorktreeSpec>& specs,
                                                     std::chrono::nanoseconds limit,
                                                     const shell::Logger& logger) {
  std::vector<core::ExecutionResult> results;
  results.reserve(specs.size());
  for (const core::WorktreeSpec& spec : specs) results.push_back(runIssue(spec, limit, logger, ""));
  return results;
}

// One worker for each spec, all started back to back; entry i is always spec i's result. Joining
// every worker is the wait: it ends once the last one has stored its result and left.
std::vector<core::ExecutionResult> executeParallel(const std::vector<core::WorktreeSpec>& specs,
                                                   std::chrono::nanoseconds limit,
                                                   const shell::Logger& logger) {
  // Sized up front so each worker writes into a fixed slot and the vector never reallocates under
  // them; each index is written by exactly one worker.
  std::vector<core::ExecutionResult> results(specs.size());
  std::vector<std::thread> workers;
  workers.reserve(specs.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    // The spec is copied into the closure, while results and logger are shared by reference and
    // must outlive the joins below, which they do.
    auto work = [&results, &logger, i, spec = specs[i], limit] {
      results[i] = runIssue(spec, limit, logger, "[goroutine] ");
    };
    try {
      workers.emplace_back(std::move(work));
    } catch (const std::system_error&) {
      // The inline run blocks this loop, so later specs start only after it finishes.
      work();  // no thread to be had: the issue still runs, here
    }
  }
  for (std::thread& worker : workers) worker.join();
  return results;
}

// Linear search; the first spec with the number wins.
const core::WorktreeSpec* findSpec(const std::vector<core::WorktreeSpec>& specs, int64_t number) {
  for (const core::WorktreeSpec& spec : specs) {
    if (spec.Issue.Number == number) return &spec;
  }
  return nullptr;
}

// Runs the groups in order and returns whether every issue succeeded.
bool runPlan(const std::string& root, const core::ParsedPlan& plan, bool sequential,
             int64_t timeout) {
  // One logger, and so one session ID, covers every group of this run.
  tamsel::Result<std::shared_ptr<const shell::Logger>> made = shell::NewLogger(root);
  if (made.IsErr()) fatal("cannot create logger: {}", made.Error()->Message());
  const shell::Logger& logger = *made.Unwrap();
  info("Logs: {}", logger.SessionLogFile());
  const std::chrono::nanoseconds limit = issueLimit(timeout);

  std::vector<core::ExecutionResult> results;
  // Groups run strictly one after another: the next group's worktrees are made only after this
  // group's merges and removals.
  for (const core::IssueGroup& group : plan.Groups) {
    Emit(1, fmt::format("\n{0}{1}{2}\n{0}  {3} — {4} issues{2}\n{0}{1}{2}\n", color::kCyan, kRule,
                        color::kReset, group.Name, group.Issues.size()));
    const std::vector<core::WorktreeSpec> specs = core::BuildWorktreeSpecs(group.Issues, root);
    info("Creating {} worktrees...", specs.size());
    std::vector<core::WorktreeSpec> created;
    for (const core::WorktreeSpec& spec : specs) {
      // A worktree that cannot be made becomes a failed result at once and is never run or merged.
      tamsel::Result<std::string> dir = shell::CreateWorktree(root, spec);
      if (dir.IsOk()) {
        ok("Worktree: {} → {}", spec.BranchName, dir.Unwrap());
        created.push_back(spec);
        continue;
      }
      const std::string& error = dir.Error()->Message();
      warn("Failed to create worktree for #{:04d}: {}", spec.Issue.Number, error);
      results.push_back({spec.Issue, false, "", error});
    }

    // A group with a single worktree takes the sequential path and starts no thread; when nothing
    // was created, either path returns an empty list.
    std::vector<core::ExecutionResult> ran = sequential || created.size() == 1
                                                 ? executeSequential(created, limit, logger)
                                                 : executeParallel(created, limit, logger);
    // Within a group, creation failures come before run results in the summary.
    results.insert(results.end(), ran.begin(), ran.end());

    // Merges run one at a time on this thread, in spec order, after the whole group has finished;
    // a failed merge only warns, so that issue still counts as succeeded below.
    for (const core::ExecutionResult& result : ran) {
      if (!result.Success) continue;
      const core::WorktreeSpec* spec = findSpec(created, result.Issue.Number);
      if (spec == nullptr) continue;
      info("Merging {}...", spec->BranchName);
      tamsel::Result<tamsel::Unit> merged = shell::MergeBranchToMaster(spec->BranchName, root);
      if (merged.IsOk()) {
        ok("Merged {}", spec->BranchName);
      } else {
        warn("Merge failed for {}: {}", spec->BranchName, merged.Error()->Message());
      }
    }
    // Every created worktree is removed, merged or not, and removal errors are ignored.
    for (const core::WorktreeSpec& spec : created) (void)shell::RemoveWorktree(root, spec);
  }

  // Written before the console summary so its path can be shown; if the write fails, the Summary
  // line is left out.
  tamsel::Result<std::string> summaryFile = logger.WriteSummary(results);
  std::string summary = fmt::format("\n{0}{1}{2}\n{0}  Execution Complete{2}\n{0}{1}{2}\n\n",
                                    color::kGreen, kRule, color::kReset);
  size_t succeeded = 0, failed = 0;
  for (const core::ExecutionResult& r : results) {
    if (r.Success) {
      ++succeeded;
      summary += fmt::format("  {}✓{} #{:04d} {} ({})\n", color::kGreen, color::kReset,
                             r.Issue.Number, r.Issue.Title, r.Duration);
    } else {
      ++failed;
      summary += fmt::format("  {}✗{} #{:04d} {} — {}\n", color::kRed, color::kReset,
                             r.Issue.Number, r.Issue.Title, r.Error);
    }
  }
  summary +=
      fmt::format("\n  Total: {} | Succeeded: {}{}{} | Failed: {}{}{}\n", results.size(),
                  color::kGreen, succeeded, color::kReset, color::kRed, failed, color::kReset);
  if (summaryFile.IsOk()) summary += fmt::format("  Summary: {}\n", summaryFile.Unwrap());
  summary += fmt::format("  Log: {}\n", logger.SessionLogFile());
  Emit(1, summary);

  (void)shell::CleanupAllWorktrees(root);
  // Only agent failures and worktree creation failures count here; merge failures do not.
  return failed == 0;
}

void executePlan(const std::string& root, const std::string& planPath, int64_t group,
                 bool sequential, bool dryRun, int64_t timeout) {
  tamsel::Result<std::string> text = tamsel::ReadString(planPath);
  // Generation is tried only when the path names the root's plan.
  if (text.IsErr()) {
    // Building writes only the root's plan; for any other path it would clobber that file and
    // still leave the asked-for one missing.
    if (!namesRootPlan(root, planPath)) fatal("cannot read plan: {}", text.Error()->Message());
    warn("Plan not found, generating from issues...");
    generatePlan(root);
    // When generatePlan wrote nothing, as with no pending issues, this read still fails and ends
    // in fatal.
    text = tamsel::ReadString(planPath);
    if (text.IsErr()) fatal("cannot read plan: {}", text.Error()->Message());
  }
  tamsel::Result<core::ParsedPlan> parsed = core::ParsePlan(text.Unwrap());
  if (parsed.IsErr()) fatal("cannot parse plan: {}", parsed.Error()->Message());
  core::ParsedPlan plan = std::move(parsed).Unwrap();
  // A group of zero or below keeps every group.
  if (group > 0) {
    tamsel::Result<core::ParsedPlan> kept = core::FilterGroup(plan, group);
    if (kept.IsErr()) fatal("group filter: {}", kept.Error()->Message());
    plan = std::move(kept).Unwrap();
  }
  info("Plan: {} issues in {} groups", plan.Total, plan.Groups.size());

  if (dryRun) {
    // One thread prints here, so the lines can go out in one write.
    std::string out;
    auto put = std::back_inserter(out);
    for (core::IssueGroup& g : plan.Groups) {
      // The issue count is read before the issues are moved into BuildWorktreeSpecs just below,
      // after which g.Issues cannot be relied on.
      fmt::format_to(put, "\n{}{}{} ({} issues)\n", color::kCyan, g.Name, color::kReset,
                     g.Issues.size());
      for (const core::WorktreeSpec& spec : core::BuildWorktreeSpecs(std::move(g.Issues), root)) {
        fmt::format_to(put, FMT_COMPILE("  #{:04d} → {}\n         {}\n"), spec.Issue.Number,
                       spec.BranchName, spec.WorkDir);
      }
    }
    fmt::format_to(put, "\n{}Dry run complete. No worktrees created.{}\n", color::kYellow,
                   color::kReset);
    Emit(1, out);
    return;
  }
  // exit(1) marks a run with any failure; main's return 0 is reached only when every issue
  // succeeded.
  if (!runPlan(root, plan, sequential, timeout)) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0] is dropped when present.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const FlagParse parse = ParseFlags(args);
  const std::string program = argc > 0 ? argv[0] : "parallel-exec";
  // Help goes to Emit's stream 2 with status 0; an error goes there with the usage and status 2.
  if (parse.outcome == FlagParse::Outcome::kHelp) {
    Emit(2, Usage(program));
    return 0;
  }
  if (parse.outcome == FlagParse::Outcome::kError) {
    Emit(2, parse.error + "\n" + Usage(program));
    return 2;
  }
  const Flags& flags = parse.flags;
  const std::string root = workingDirectory();

  // cleanup wins over sort, and sort over execution, whatever order the flags were given in.
  if (flags.cleanup) {
    info("Cleaning up worktrees...");
    ok("Cleaned {} worktrees", shell::CleanupAllWorktrees(root).Unwrap());
  } else if (flags.sort) {
    generatePlan(root);
  } else {
    executePlan(root, flags.plan, flags.group, flags.sequential, flags.dryRun, flags.timeout);
  }
  return 0;
}

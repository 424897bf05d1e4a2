// The plan's shared records, passed between the plan core, the execution shell and the driver
// as plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core {

struct Issue {
  int64_t Number = 0;
  std::string Slug;
  std::string Title;
  int64_t Group = 0;  // the group it stands in; 0 for an issue read from its file
  std::vector<int64_t> Deps;

  friend bool operator==(const Issue&, const Issue&) = default;
};

struct IssueGroup {
  int64_t Number = 0;
  std::string Name;  // the whole heading line of a parsed plan, "## " included
  std::vector<Issue> Issues;

  friend bool operator==(const IssueGroup&, const IssueGroup&) = default;
};

struct ParsedPlan {
  std::vector<IssueGroup> Groups;
  int64_t Total = 0;

  friend bool operator==(const ParsedPlan&, const ParsedPlan&) = default;
};

struct WorktreeSpec {
  core::Issue Issue;
  std::string BranchName;  // "issue/" + slug
  std::string WorkDir;     // root + "/worktrees/issue-NNNN"

  friend bool operator==(const WorktreeSpec&, const WorktreeSpec&) = default;
};

struct ExecutionResult {
  core::Issue Issue;
  bool Success = false;
  std::string Duration;  // like 1m30s; empty when the worktree could not be created
  std::string Error;     // empty on success

  friend bool operator==(const ExecutionResult&, const ExecutionResult&) = default;
};

}  // namespace core

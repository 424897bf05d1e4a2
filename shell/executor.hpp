// The agent run of one issue, the merge of an issue branch, and the collection of issue files.
#pragma once

#include <chrono>
#include <string>

#include "core/parser.hpp"
#include "core/types.hpp"
#include "tamsel/core/result.hpp"

namespace shell {

// Runs `claude -p <prompt> --cwd <WorkDir>` under `limit` (0 means 30 minutes; a negative limit
// fails at once). Every failure lands in the result.
core::ExecutionResult ExecuteIssue(const core::WorktreeSpec& spec, std::chrono::nanoseconds limit);

// Rounded half up to the second, written like 0s, 45s, 1m30s, 26h3m4s.
std::string formatDuration(std::chrono::nanoseconds elapsed);

// Checks out master in the root working copy and merges `branch` with a --no-ff merge commit.
tamsel::Result<tamsel::Unit> MergeBranchToMaster(const std::string& branch,
                                                 const std::string& root);

// The ".md" files of `dir` but "README.md", no descent; unreadable files are skipped.
tamsel::Result<core::IssueFiles> ReadIssueFiles(const std::string& dir);

}  // namespace shell

// Reading the plan document and the issue files, and deriving slugs and worktree specs.
// Pure: no file, clock or console; the patterns are compiled once, at start-up.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "tamsel/core/result.hpp"

namespace core {

// Issue file name -> whole file text, walked in name order.
using IssueFiles = std::map<std::string, std::string>;

// Plan text -> groups in document order; fails with "no groups found in plan".
tamsel::Result<ParsedPlan> ParsePlan(std::string_view text);
std::vector<IssueGroup> parsePlanGroups(const std::vector<std::string_view>& lines);

// Every "#NNNN" reference in a plan line's title, in order, repeats kept, own number left out.
std::vector<int64_t> extractDeps(std::string_view title, int64_t own);

// "NNNN-" and up to four lower-case ASCII words of the title, or "NNNN-issue".
std::string issueSlug(int64_t number, std::string_view title);

// The number of issues in all of `groups`.
int64_t countIssues(const std::vector<IssueGroup>& groups);

// "%04d".
std::string formatIssueNum(int64_t number);

// Keeps the groups numbered `group`; fails with "group not found: %d".
tamsel::Result<ParsedPlan> FilterGroup(const ParsedPlan& plan, int64_t group);

// The issues are taken by value so that a caller done with them can move them in.
std::vector<WorktreeSpec> BuildWorktreeSpecs(std::vector<Issue> issues, std::string_view root);

// The pending issues among the files whose names follow the issue-file naming.
std::vector<Issue> ParseIssueFiles(const IssueFiles& files);

// Every "#NNNN" reference in a whole text, each once, in order of first occurrence.
std::vector<int64_t> extractAllDeps(std::string_view text, int64_t own);

bool isIssuePending(std::string_view text);

}  // namespace core

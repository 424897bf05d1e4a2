// Sorting issues into dependency levels and rendering the plan document. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/types.hpp"
#include "tamsel/core/result.hpp"

namespace core {

// Levels from 1, each sorted by number; fails with "no issues to sort" or
// "circular dependency detected among issues: [..]". Linear in issues plus dependency entries
// (apart from the sort inside each level).
tamsel::Result<std::vector<IssueGroup>> TopologicalSort(const std::vector<Issue>& issues);

std::string GeneratePlanMarkdown(const std::vector<IssueGroup>& groups);

// "#0003, #0007".
std::string formatDeps(const std::vector<int64_t>& deps);

}  // namespace core

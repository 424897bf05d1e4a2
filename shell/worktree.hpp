// One git worktree and branch per issue, under <root>/worktrees. Every git call is
// `git -C <root> ...` through the command runner under a 30-second limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/types.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/shell/process.hpp"

namespace shell {

// Runs `git -C root args...`; fails when git cannot be started (the runner's failure) or exits
// non-zero (git's stderr, unchanged). Git's stdout is never read.
tamsel::Result<tamsel::Unit> RunGit(const tamsel::Context& context, const std::string& root,
                                    const std::vector<std::string>& args);
// The same under a 30-second limit, counted from the call.
tamsel::Result<tamsel::Unit> RunGit(const std::string& root, const std::vector<std::string>& args);

// Reuses an existing WorkDir as is; otherwise fetches (outcome ignored) and adds the worktree
// on a new branch from the local master, or on the existing branch. Gives the WorkDir.
tamsel::Result<std::string> CreateWorktree(const std::string& root, const core::WorktreeSpec& spec);

// Never fails; the branch stays.
tamsel::Result<tamsel::Unit> RemoveWorktree(const std::string& root,
                                            const core::WorktreeSpec& spec);

// Tries every entry of <root>/worktrees and gives how many it tried. Never fails.
tamsel::Result<int64_t> CleanupAllWorktrees(const std::string& root);

}  // namespace shell

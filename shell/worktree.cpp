#include "shell/worktree.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "tamsel/shell/file.hpp"

namespace shell {

tamsel::Result<tamsel::Unit> RunGit(const tamsel::Context& context, const std::string& root,
                                    const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"-C", root};
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = tamsel::RunWithContext(context, "git", argv);
  if (run.IsErr()) return *run.Error();
  if (!run.Unwrap().Success()) return tamsel::Error(run.Unwrap().Stderr);
  return tamsel::Ok();
}

tamsel::Result<tamsel::Unit> RunGit(const std::string& root, const std::vector<std::string>& args) {
  return RunGit(tamsel::Context::Background().WithTimeout(tamsel::kDefaultCommandLimit), root,
                args);
}

tamsel::Result<std::string> CreateWorktree(const std::string& root,
                                           const core::WorktreeSpec& spec) {
  // A leftover directory is taken as it is: an earlier run may have left work in it.
  if (tamsel::DirExists(spec.WorkDir)) return tamsel::Ok(spec.WorkDir);

  const size_t slash = spec.WorkDir.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : spec.WorkDir.substr(0, slash);
  auto made = tamsel::MkdirAll(parent);
  if (made.IsErr()) return *made.Error();

  // Best effort: the branch starts at the local master, so a missing or unreachable origin
  // changes nothing.
  const auto fetchContext = tamsel::Context::Background().WithTimeout(tamsel::kDefaultCommandLimit);
  (void)RunGit(fetchContext, root, {"fetch", "origin", "master"});

  auto fresh = RunGit(root, {"worktree", "add", "-b", spec.BranchName, spec.WorkDir, "master"});
  if (fresh.IsOk()) return tamsel::Ok(spec.WorkDir);

  // The branch survives from an earlier run: continue on it.
  auto existing = RunGit(root, {"worktree", "add", spec.WorkDir, spec.BranchName});
  if (existing.IsOk()) return tamsel::Ok(spec.WorkDir);
  return tamsel::Wrap(fmt::format("failed to create worktree for issue #{:04d}", spec.Issue.Number),
                      *existing.Error());
}

tamsel::Result<tamsel::Unit> RemoveWorktree(const std::string& root,
                                            const core::WorktreeSpec& spec) {
  if (!tamsel::DirExists(spec.WorkDir)) return tamsel::Ok();
  if (RunGit(root, {"worktree", "remove", "--force", spec.WorkDir}).IsOk()) return tamsel::Ok();

  // Git does not know the directory (or refused it): take it away by hand and let git forget
  // whatever record still points there.
  std::error_code ignored;
  std::filesystem::remove_all(spec.WorkDir, ignored);
  (void)RunGit(root, {"worktree", "prune"});
  return tamsel::Ok();
}

tamsel::Result<int64_t> CleanupAllWorktrees(const std::string& root) {
  const std::string dir = root + "/worktrees";
  if (!tamsel::DirExists(dir)) return tamsel::Ok(int64_t{0});
  auto names = tamsel::ListDir(dir);
  if (names.IsErr()) return tamsel::Ok(int64_t{0});

  int64_t tried = 0;
  for (const std::string& name : names.Unwrap()) {
    (void)RunGit(root, {"worktree", "remove", "--force", dir + "/" + name});
    ++tried;
  }
  (void)RunGit(root, {"worktree", "prune"});

  // Whatever git refused stays on disk, and the directory with it.
  ::rmdir(dir.c_str());
  return tamsel::Ok(tried);
}

}  // namespace shell

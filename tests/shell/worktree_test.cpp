/*
 * Tests creation, removal and bulk cleanup of per-issue git worktrees kept under <root>/worktrees.
 * The Worktrees fixture initialises a real repository and builds specs whose work directory is
 * worktrees/issue-NNNN, and tests inspect the outcome with real git. GitStandIn builds on it by
 * putting first on PATH a git script that records every argument list and fails each call, so
 * tests can check the exact order of git commands and the fallbacks taken when they fail. Creation
 * fetches origin master, tries a new branch from local master and then the existing branch;
 * removal forces git's removal and otherwise deletes the tree and prunes.
 */
#include "shell/worktree.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tamsel/shell/file.hpp"
#include "tamsel/shell/process.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testsupport::Exists;
using testsupport::InitRepo;
using testsupport::Lines;
using testsupport::Read;
using testsupport::ScopedPath;
using testsupport::SearchPath;
using testsupport::Sh;
using testsupport::TempDir;
using testsupport::Write;
using testsupport::WriteScript;

class Worktrees : public testing::Test {
 protected:
  // tmp_ and root_ are already set when the body runs, since members initialise before it.
  Worktrees() {
    fs::create_directories(root_);
    InitRepo(root_);
  }

  // Number 1 with slug "0001-x" gives branch "issue/0001-x" and work directory
  // "<root>/worktrees/issue-0001".
  core::WorktreeSpec Spec(int64_t number, const std::string& slug) const {
    core::WorktreeSpec spec;
    spec.Issue.Number = number;
    spec.Issue.Slug = slug;
    spec.Issue.Title = "Title of " + slug;
    spec.BranchName = "issue/" + slug;
    spec.WorkDir = root_ + fmt::format("/worktrees/issue-{:04d}", number);
    return spec;
  }

  static std::string Git(const std::string& dir, const std::string& args) {
    std::string out = Sh(dir, "git " + args);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string RegisteredWorktrees() const { return Git(root_, "worktree list --porcelain"); }

  // git branch --list prints nothing for a branch that does not exist.
  bool BranchExists(const std::string& branch) const {
    return Sh(root_, "git branch --list " + branch) != "";
  }

  // ASSERT inside this helper only leaves the helper; the calling test keeps running after a
  // failure.
  void MustCreate(const core::WorktreeSpec& spec) const {
    auto made = shell::CreateWorktree(root_, spec);
    ASSERT_TRUE(made.IsOk()) << made.Error()->Message();
    ASSERT_EQ(made.Unwrap(), spec.WorkDir);
  }

  TempDir tmp_;
  const std::string root_ = tmp_ / "repo";
};

// Local master and origin/master differ both ways, so the checks show that origin was fetched
// (origin/master matches other's HEAD) while the new branch still starts at local master.
TEST_F(Worktrees, NewBranchStartsAtLocalMasterWhileOriginIsFetched) {
  // origin gets a commit that the local master lacks, and the local master one that origin lacks.
  Sh(tmp_.path(),
     "git init -q --bare -b master origin.git && git -C repo remote add origin ../origin.git"
     " && git -C repo push -q origin master && git clone -q origin.git other"
     " && cd other && git config user.name T && git config user.email t@example.com"
     " && echo o > o.txt && git add o.txt && git commit -q -m remote && git push -q origin master"
     " && cd ../repo && echo l > l.txt && git add l.txt && git commit -q -m local");
  const core::WorktreeSpec spec = Spec(1, "0001-add-login");

  MustCreate(spec);

  EXPECT_EQ(Git(spec.WorkDir, "rev-parse HEAD"), Git(root_, "rev-parse master"));
  EXPECT_EQ(Git(spec.WorkDir, "rev-parse --abbrev-ref HEAD"), "issue/0001-add-login");
  EXPECT_EQ(Git(root_, "rev-parse origin/master"), Git(tmp_ / "other", "rev-parse HEAD"));
  EXPECT_THAT(RegisteredWorktrees(), HasSubstr("worktree " + spec.WorkDir + "\n"));
}

// With no origin the fetch fails, and creation goes on regardless.
TEST_F(Worktrees, MissingOriginDoesNotStopTheCreation) {
  const core::WorktreeSpec spec = Spec(2, "0002-no-remote");
  MustCreate(spec);
  EXPECT_EQ(Git(spec.WorkDir, "rev-parse HEAD"), Git(root_, "rev-parse master"));
  EXPECT_EQ(Git(spec.WorkDir, "rev-parse --abbrev-ref HEAD"), "issue/0002-no-remote");
}

// An existing branch is checked out where it stands, with its extra commit, not reset to master.
TEST_F(Worktrees, BranchLeftByAnEarlierRunIsCheckedOutAsItStands) {
  Sh(root_,
     "git checkout -q -b issue/0003-again && echo w > w.txt && git add w.txt"
     " && git commit -q -m earlier && git checkout -q master");
  const core::WorktreeSpec spec = Spec(3, "0003-again");

  MustCreate(spec);

  EXPECT_EQ(Git(spec.WorkDir, "rev-parse HEAD"), Git(root_, "rev-parse issue/0003-again"));
  EXPECT_NE(Git(spec.WorkDir, "rev-parse HEAD"), Git(root_, "rev-parse master"));
  EXPECT_TRUE(Exists(spec.WorkDir + "/w.txt"));
}

TEST_F(Worktrees, BranchBusyInAnotherWorktreeFailsWithGitsStderr) {
  Sh(root_, "git worktree add -q ../elsewhere -b issue/0012-busy master");
  const core::WorktreeSpec spec = Spec(12, "0012-busy");

  auto made = shell::CreateWorktree(root_, spec);

  ASSERT_TRUE(made.IsErr());
  // Both add attempts fail while the branch is checked out elsewhere; this repeats the second
  // form, whose stderr the error must carry.
  auto again = tamsel::Run("git", {"-C", root_, "worktree", "add", spec.WorkDir, spec.BranchName});
  ASSERT_TRUE(again.IsOk());
  const std::string stderrText = again.Unwrap().Stderr;
  EXPECT_THAT(stderrText, HasSubstr("issue/0012-busy"));
  EXPECT_EQ(made.Error()->Message(), "failed to create worktree for issue #0012: " + stderrText);
  ASSERT_NE(made.Error()->Cause(), nullptr);
  EXPECT_EQ(made.Error()->Cause()->Message(), stderrText);
  // The parent directory is made before git runs and stays after the failure.
  EXPECT_TRUE(tamsel::DirExists(root_ + "/worktrees"));
}

// A file blocks the parent directory, so creation stops with MkdirAll's own error before any
// branch is made.
TEST_F(Worktrees, UnmakeableParentFailsWithTheDirectoryError) {
  Write(root_ + "/worktrees", "a file where the directory belongs\n");
  const core::WorktreeSpec spec = Spec(4, "0004-blocked");

  auto made = shell::CreateWorktree(root_, spec);

  ASSERT_TRUE(made.IsErr());
  EXPECT_THAT(made.Error()->Message(), StartsWith("creating directory " + root_ + "/worktrees: "));
  EXPECT_EQ(made.Error()->Message(), tamsel::MkdirAll(root_ + "/worktrees").Error()->Message());
  EXPECT_FALSE(BranchExists(spec.BranchName));
}

TEST_F(Worktrees, RemovingARegisteredWorktreeKeepsItsBranch) {
  const core::WorktreeSpec spec = Spec(5, "0005-done");
  MustCreate(spec);
  // An uncommitted file in the tree does not stop removal, since removal is forced.
  Write(spec.WorkDir + "/uncommitted.txt", "forced away\n");

  auto removed = shell::RemoveWorktree(root_, spec);

  EXPECT_TRUE(removed.IsOk());
  EXPECT_FALSE(Exists(spec.WorkDir));
  EXPECT_THAT(RegisteredWorktrees(), Not(HasSubstr(spec.WorkDir)));
  EXPECT_TRUE(BranchExists(spec.BranchName));
}

// Git does not know this directory, yet it is still deleted; the parent directory remains.
TEST_F(Worktrees, RemovingADirectoryGitDoesNotKnowDeletesTheTree) {
  const core::WorktreeSpec spec = Spec(6, "0006-stray");
  Write(spec.WorkDir + "/deep/er/file.txt", "left over\n");

  auto removed = shell::RemoveWorktree(root_, spec);

  EXPECT_TRUE(removed.IsOk());
  EXPECT_FALSE(Exists(spec.WorkDir));
  EXPECT_TRUE(tamsel::DirExists(root_ + "/worktrees"));
}

TEST_F(Worktrees, CleanupTriesEveryEntryAndKeepsTheDirectoryWhileAnythingStays) {
  const core::WorktreeSpec registered = Spec(1, "0001-one");
  MustCreate(registered);
  Write(root_ + "/worktrees/issue-0002/leftover.txt", "unknown to git\n");
  Write(root_ + "/worktrees/stray.txt", "a plain file\n");

  auto tried = shell::CleanupAllWorktrees(root_);

  ASSERT_TRUE(tried.IsOk());
  // The count is entries tried, not entries removed: the registered tree, the unknown directory
  // and the plain file make three.
  EXPECT_EQ(tried.Unwrap(), 3);
  EXPECT_FALSE(Exists(registered.WorkDir));
  EXPECT_THAT(RegisteredWorktrees(), Not(HasSubstr("/worktrees/")));
  // Git refuses what it does not know, and nothing here deletes a tree by hand.
  EXPECT_TRUE(Exists(root_ + "/worktrees/issue-0002/leftover.txt"));
  EXPECT_TRUE(Exists(root_ + "/worktrees/stray.txt"));
  EXPECT_TRUE(BranchExists(registered.BranchName));
}

// Once every entry is removed, the emptied worktrees directory is deleted as well.
TEST_F(Worktrees, CleanupRemovesTheDirectoryOnceEmptied) {
  MustCreate(Spec(1, "0001-one"));
  MustCreate(Spec(2, "0002-two"));

  auto tried = shell::CleanupAllWorktrees(root_);

  ASSERT_TRUE(tried.IsOk());
  EXPECT_EQ(tried.Unwrap(), 2);
  EXPECT_FALSE(Exists(root_ + "/worktrees"));
  EXPECT_THAT(RegisteredWorktrees(), Not(HasSubstr("/worktrees/")));
}

// No worktrees directory, or a plain file in its place, counts zero and leaves that file alone.
TEST_F(Worktrees, CleanupWithoutAWorktreesDirectoryCountsNothing) {
  auto none = shell::CleanupAllWorktrees(root_);
  ASSERT_TRUE(none.IsOk());
  EXPECT_EQ(none.Unwrap(), 0);

  Write(root_ + "/worktrees", "not a directory\n");
  auto file = shell::CleanupAllWorktrees(root_);
  ASSERT_TRUE(file.IsOk());
  EXPECT_EQ(file.Unwrap(), 0);
  EXPECT_TRUE(Exists(root_ + "/worktrees"));
}

// A `git` stand-in first on the search path records every call, one per line, and fails each
// with a numbered message on stderr.
class GitStandIn : public Worktrees {
 protected:
  GitStandIn() {
    // Each call appends its arguments joined by spaces to calls_, then reports on stderr the
    // number of calls so far and exits with 128, so an error text shows which call's stderr was
    // used.
    WriteScript(bin_, "git",
                "echo \"$*\" >> '" + calls_ + "'\necho \"fatal: refused call $(wc -l < '" + calls_ +
                    "')\" >&2\nexit 128\n");
  }

  std::vector<std::string> Calls() const {
    // No calls file means git was never run.
    if (!Exists(calls_)) return {};
    return Lines(Read(calls_));
  }

  const std::string bin_ = tmp_ / "bin";
  const std::string calls_ = tmp_ / "calls";
  // Declared after bin_, so it is built with bin_ already set, and the failing git is found before
  // any real one.
  ScopedPath path_{bin_ + ":" + SearchPath()};
};

// An existing work directory is returned as it is, with its files kept and no git call at all.
TEST_F(GitStandIn, ExistingWorkDirIsReusedWithoutAnyGitCall) {
  const core::WorktreeSpec spec = Spec(3, "0003-reuse");
  Write(spec.WorkDir + "/kept.txt", "earlier work\n");

  auto made = shell::CreateWorktree(root_, spec);

  ASSERT_TRUE(made.IsOk()) << made.Error()->Message();
  EXPECT_EQ(made.Unwrap(), spec.WorkDir);
  EXPECT_THAT(Calls(), ElementsAre());
  EXPECT_EQ(Read(spec.WorkDir + "/kept.txt"), "earlier work\n");
}

TEST_F(GitStandIn, CreationFetchesThenTriesNewBranchThenExistingBranch) {
  const core::WorktreeSpec spec = Spec(3, "0003-fresh");

  auto made = shell::CreateWorktree(root_, spec);

  ASSERT_TRUE(made.IsErr());
  EXPECT_EQ(made.Error()->Message(),
            "failed to create worktree for issue #0003: fatal: refused call 3\n");
  const std::string wt = spec.WorkDir;
  // The fetch fails and is passed over, then "-b" from master, then the existing branch; the error
  // carries the third call's stderr.
  EXPECT_THAT(Calls(),
              ElementsAre("-C " + root_ + " fetch origin master",
                          "-C " + root_ + " worktree add -b issue/0003-fresh " + wt + " master",
                          "-C " + root_ + " worktree add " + wt + " issue/0003-fresh"));
  EXPECT_TRUE(tamsel::DirExists(root_ + "/worktrees"));
}

TEST_F(GitStandIn, RemovalFallsBackToDeletingTheTreeAndPruning) {
  const core::WorktreeSpec spec = Spec(8, "0008-gone");
  Write(spec.WorkDir + "/sub/file.txt", "x\n");

  EXPECT_TRUE(shell::RemoveWorktree(root_, spec).IsOk());

  EXPECT_FALSE(Exists(spec.WorkDir));
  // Forced removal fails, so the tree is deleted directly and one prune follows; the result is
  // still Ok.
  EXPECT_THAT(Calls(), ElementsAre("-C " + root_ + " worktree remove --force " + spec.WorkDir,
                                   "-C " + root_ + " worktree prune"));
}

TEST_F(GitStandIn, RemovingAMissingWorkDirRunsNothing) {
  // A work directory that does not exist leads to no git call and an Ok result.
  EXPECT_TRUE(shell::RemoveWorktree(root_, Spec(9, "0009-never")).IsOk());
  EXPECT_THAT(Calls(), ElementsAre());
}

TEST_F(GitStandIn, CleanupRemovesEachEntryByPathInNameOrderThenPrunes) {
  Write(root_ + "/worktrees/issue-0010/a.txt", "x\n");
  Write(root_ + "/worktrees/issue-0002/b.txt", "x\n");

  auto tried = shell::CleanupAllWorktrees(root_);

  ASSERT_TRUE(tried.IsOk());
  EXPECT_EQ(tried.Unwrap(), 2);
  const std::string dir = root_ + "/worktrees";
  // Entries are removed by full path in name order, so issue-0002 comes before issue-0010,
  // followed by a single prune; the count is still two although every call failed.
  EXPECT_THAT(Calls(),
              ElementsAre("-C " + root_ + " worktree remove --force " + dir + "/issue-0002",
                          "-C " + root_ + " worktree remove --force " + dir + "/issue-0010",
                          "-C " + root_ + " worktree prune"));
}

TEST_F(Worktrees, WithoutGitOnThePathCreationFailsButRemovalsStillSucceed) {
  const core::WorktreeSpec spec = Spec(7, "0007-nogit");
  // Only an empty directory is on PATH, so git cannot be started at all.
  ScopedPath empty(tmp_ / "empty-bin");

  auto made = shell::CreateWorktree(root_, spec);
  ASSERT_TRUE(made.IsErr());
  EXPECT_THAT(made.Error()->Message(),
              StartsWith("failed to create worktree for issue #0007: executing command: "));

  Write(spec.WorkDir + "/file.txt", "x\n");
  // Removal still succeeds by deleting the directory itself, and cleanup still counts the one
  // entry it tried.
  EXPECT_TRUE(shell::RemoveWorktree(root_, spec).IsOk());
  EXPECT_FALSE(Exists(spec.WorkDir));

  Write(root_ + "/worktrees/issue-0001/file.txt", "x\n");
  auto tried = shell::CleanupAllWorktrees(root_);
  ASSERT_TRUE(tried.IsOk());
  EXPECT_EQ(tried.Unwrap(), 1);
}

}  // namespace

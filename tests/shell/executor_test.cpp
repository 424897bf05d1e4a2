/*
 * Tests the shell layer's issue executor, its issue-file reader and its merge helper against real
 * processes, real directories and temporary git repositories. AgentRun writes an agent script
 * named `claude` into a temporary bin directory placed first on PATH, so ExecuteIssue runs that
 * script, and each test checks the result's success flag, error text, formatted duration and
 * returned issue. IssueFileCollection fills a directory and checks which entries ReadIssueFiles
 * keeps. Merge builds a repository whose branch is one commit ahead of master and compares
 * MergeBranchToMaster's errors with git's own stderr for the same command.
 */
#include "shell/executor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tamsel/shell/file.hpp"
#include "tamsel/shell/process.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using testing::AnyOf;
using testing::ElementsAre;
using testing::StartsWith;
using testsupport::Exists;
using testsupport::InitRepo;
using testsupport::Lines;
using testsupport::Read;
using testsupport::ScopedPath;
using testsupport::SearchPath;
using testsupport::Sh;
using testsupport::TempDir;
using testsupport::WriteScript;

// A stand-in `claude` in a directory put first on the search path.
class AgentRun : public testing::Test {
 protected:
  // Rewrites the script on every call, so one fixture can run several bodies in turn; the body is
  // plain shell text.
  void Agent(const std::string& body) { WriteScript(bin_, "claude", body); }

  // Only the number and work directory vary; slug, title, branch and deps are fixed, so comparing
  // r.Issue with spec.Issue checks that the whole issue comes back unchanged.
  core::WorktreeSpec Spec(int64_t number, const std::string& workDir) const {
    core::WorktreeSpec spec;
    spec.Issue.Number = number;
    spec.Issue.Slug = "0007-add-login";
    spec.Issue.Title = "Add login";
    spec.Issue.Deps = {3};
    spec.BranchName = "issue/0007-add-login";
    spec.WorkDir = workDir;
    return spec;
  }

  // Members initialise in declaration order, so tmp_ must come first: bin_ and marker_ are built
  // from it, and path_ needs bin_.
  TempDir tmp_;
  const std::string bin_ = tmp_ / "bin";
  const std::string marker_ = tmp_ / "marker";
  // Puts bin_ ahead of the inherited search path, so the script written by Agent is the one found.
  ScopedPath path_{bin_ + ":" + SearchPath()};
};

TEST_F(AgentRun, OutcomeFollowsExitStatusAndKeepsStderrOnlyOnFailure) {
  struct Case {
    const char* name;
    const char* body;
    bool success;
    const char* error;
  };
  // Success follows the exit status alone. Error equals stderr byte for byte on failure, with no
  // newline added, and is empty on success even when stderr had text; stdout never shows up in it.
  const Case kCases[] = {
      {"exit 0 after writing to both streams", "echo done\necho note >&2\nexit 0\n", true, ""},
      {"exit 1 with a message", "echo out\nprintf 'first\\nsecond\\n' >&2\nexit 1\n", false,
       "first\nsecond\n"},
      {"exit 1 silently", "exit 1\n", false, ""},
      {"exit 3 without a final newline", "printf 'no newline' >&2\nexit 3\n", false, "no newline"},
  };
  const core::WorktreeSpec spec = Spec(7, tmp_ / "wt");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Agent(c.body);
    core::ExecutionResult r = shell::ExecuteIssue(spec, seconds(30));
    EXPECT_EQ(r.Success, c.success);
    EXPECT_EQ(r.Error, c.error);
    // Each script ends in well under half a second, which formatDuration rounds down to "0s".
    EXPECT_EQ(r.Duration, "0s");
    EXPECT_EQ(r.Issue, spec.Issue);
  }
}

TEST_F(AgentRun, AgentPastItsLimitIsKilledAndKeepsStderrWrittenBeforehand) {
  // exec makes sleep the very process the executor started, so the kill at the limit lands on the
  // sleeper itself; "partial" is already on stderr by then.
  Agent("printf 'partial' >&2\nexec sleep 10\n");
  const auto start = std::chrono::steady_clock::now();
  core::ExecutionResult r = shell::ExecuteIssue(Spec(7, tmp_ / "wt"), milliseconds(600));
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Error, "partial");
  // 600 ms plus the time to kill rounds to 1s; "2s" leaves room for a slow machine, since anything
  // from 1.5 s up to 2.5 s rounds to 2s.
  EXPECT_THAT(r.Duration, AnyOf("1s", "2s"));
  // At least the limit, yet far below the script's ten-second sleep, which shows the agent was
  // stopped rather than left to finish.
  EXPECT_GE(took, milliseconds(600));
  EXPECT_LT(took, seconds(5));
}

TEST_F(AgentRun, NegativeLimitFailsAtOnceWithoutStartingTheAgent) {
  Agent("touch '" + marker_ + "'\n");
  // A negative limit is an already expired deadline: the error text reads as a deadline failure,
  // the duration stays "0s", and the missing marker proves the script never ran.
  core::ExecutionResult r = shell::ExecuteIssue(Spec(7, tmp_ / "wt"), -seconds(60));
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Error, "executing command: context deadline exceeded");
  EXPECT_EQ(r.Duration, "0s");
  EXPECT_FALSE(Exists(marker_));
}

TEST_F(AgentRun, ZeroLimitStandsForTheDefaultNotForAnExpiredDeadline) {
  Agent("touch '" + marker_ + "'\n");
  // Zero does not mean an expired deadline: the run succeeds and the marker shows the script ran
  // to its end.
  core::ExecutionResult r = shell::ExecuteIssue(Spec(7, tmp_ / "wt"), nanoseconds::zero());
  EXPECT_TRUE(r.Success) << r.Error;
  EXPECT_TRUE(Exists(marker_));
}

TEST_F(AgentRun, MissingAgentFailsAsAStartFailure) {
  // Agent is never called in this test, so the only directory on PATH holds no agent, and starting
  // it fails before any run time is counted.
  ScopedPath only(tmp_ / "bin");  // holds no claude
  core::ExecutionResult r = shell::ExecuteIssue(Spec(7, tmp_ / "wt"), seconds(30));
  EXPECT_FALSE(r.Success);
  EXPECT_THAT(r.Error, StartsWith("executing command: "));
  EXPECT_EQ(r.Duration, "0s");
}

TEST_F(AgentRun, AgentGetsPromptAndWorkDirAsFourArgumentsAndRunsInTheRoot) {
  const std::string args = tmp_ / "args";
  const std::string cwd = tmp_ / "cwd";
  // The script writes each argument on its own line and then its working directory; the work path
  // with a space and a doubled space checks that it arrives as one argument, not split by a shell.
  Agent("printf '%s\\n' \"$@\" > '" + args + "'\npwd > '" + cwd + "'\n");
  const std::string workDir = tmp_ / "work tree/with  spaces/issue-0007";

  core::ExecutionResult r = shell::ExecuteIssue(Spec(7, workDir), seconds(30));

  ASSERT_TRUE(r.Success) << r.Error;
  EXPECT_THAT(Lines(Read(args)),
              ElementsAre("-p",
                          "Read the issue file dev/issues/0007-*.md and implement all tasks. Run "
                          "tests after each change. Follow pure core / impure shell pattern. When "
                          "done, commit all changes with a descriptive message.",
                          "--cwd", workDir));
  // The agent runs in the test's own current directory, not in WorkDir; WorkDir reaches it only as
  // the value after --cwd.
  EXPECT_EQ(Read(cwd), fs::current_path().string() + "\n");
}

TEST(FormatDuration, RoundsHalfUpToTheSecondAndWritesHoursMinutesSeconds) {
  struct Case {
    nanoseconds elapsed;
    const char* text;
  };
  const Case kCases[] = {
      {nanoseconds::zero(), "0s"},
      {milliseconds(400), "0s"},
      {milliseconds(499) + std::chrono::microseconds(999), "0s"},
      {milliseconds(500), "1s"},
      {seconds(45), "45s"},
      {milliseconds(59499), "59s"},
      {milliseconds(59500), "1m0s"},
      {seconds(90), "1m30s"},
      {seconds(120), "2m0s"},
      {seconds(3599), "59m59s"},
      {seconds(3600), "1h0m0s"},
      {std::chrono::hours(26) + std::chrono::minutes(3) + seconds(4), "26h3m4s"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shell::formatDuration(c.elapsed), c.text);
  }
}

class IssueFileCollection : public testing::Test {
 protected:
  // dir_ is never made by the fixture itself; File relies on testsupport::Write creating missing
  // directories, as the nested name in the next test also shows.
  void File(const std::string& name, const std::string& text) {
    testsupport::Write(dir_ + "/" + name, text);
  }

  TempDir tmp_;
  const std::string dir_ = tmp_ / "issues";
};

// The expected map shows the rules: a name must end in lower-case ".md" (".MD" is dropped), only
// the exact "README.md" is left out (lower-case "readme.md" and a bare ".md" stay), any other name
// passes, a directory with an .md name and a dangling link are skipped without failing the call,
// and contents come back byte for byte, CRLF and missing final newline included.
TEST_F(IssueFileCollection, TakesMdNamesButReadmeAndSkipsWhatCannotBeRead) {
  File("0002-add-login.md", "# Add login\r\nno final newline");
  File("readme.md", "lower-case readme\n");
  File(".md", "bare suffix\n");
  File("draft.md", "not an issue name\n");
  File("README.md", "index\n");
  File("notes.txt", "notes\n");
  File("0001-setup.MD", "upper-case suffix\n");
  File("0005-old.md/0006-inner.md", "below a directory named like an issue\n");
  fs::create_symlink(tmp_ / "nowhere", dir_ + "/0009-dangling.md");

  auto files = shell::ReadIssueFiles(dir_);

  ASSERT_TRUE(files.IsOk()) << files.Error()->Message();
  const core::IssueFiles expected = {
      {".md", "bare suffix\n"},
      {"0002-add-login.md", "# Add login\r\nno final newline"},
      {"draft.md", "not an issue name\n"},
      {"readme.md", "lower-case readme\n"},
  };
  EXPECT_EQ(files.Unwrap(), expected);
}

TEST_F(IssueFileCollection, DirectoryWithoutIssueNamesGivesAnEmptyMap) {
  fs::create_directories(dir_);
  // An existing but empty directory is not an error; it gives an Ok result holding an empty
  // collection.
  auto empty = shell::ReadIssueFiles(dir_);
  ASSERT_TRUE(empty.IsOk());
  EXPECT_TRUE(empty.Unwrap().empty());

  // Only excluded names present still gives an empty, successful result.
  File("README.md", "index\n");
  File("plan.txt", "plan\n");
  auto none = shell::ReadIssueFiles(dir_);
  ASSERT_TRUE(none.IsOk());
  EXPECT_TRUE(none.Unwrap().empty());
}

TEST_F(IssueFileCollection, ListingFailurePassesOnUnchanged) {
  // dir_ was never created, so listing fails; the error must be exactly the one tamsel::ListDir
  // gives, passed on with no prefix of its own.
  auto files = shell::ReadIssueFiles(dir_);
  ASSERT_TRUE(files.IsErr());
  EXPECT_THAT(files.Error()->Message(), StartsWith("listing directory " + dir_ + ": "));
  EXPECT_EQ(files.Error()->Message(), tamsel::ListDir(dir_).Error()->Message());
}

// A repository whose branch issue/0001-x is one commit ahead of master.
class Merge : public testing::Test {
 protected:
  static constexpr const char* kBranch = "issue/0001-x";

  // Master ends one commit behind kBranch, with work.txt only on the branch; the shell chain stops
  // at the first failing step.
  static void Repo(const std::string& dir) {
    fs::create_directories(dir);
    InitRepo(dir);
    Sh(dir, std::string("git checkout -q -b ") + kBranch +
                " && echo work > work.txt && git add work.txt && git commit -q -m work"
                " && git checkout -q master");
  }

  // Drops one trailing newline so single-line git output compares directly with a hash or name.
  static std::string Git(const std::string& dir, const std::string& args) {
    std::string out = Sh(dir, "git " + args);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Git's own stderr for a command expected to fail.
  static std::string GitStderr(const std::string& root, const std::vector<std::string>& args) {
    // Runs git directly, not through a shell, with -C root ahead of the arguments; the two
    // expectations check that git ran and refused, and its stderr is the exact text the code under
    // test should pass on.
    std::vector<std::string> argv = {"-C", root};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = tamsel::Run("git", argv);
    EXPECT_TRUE(run.IsOk());
    EXPECT_NE(run.Unwrap().ExitCode, 0);
    return run.Unwrap().Stderr;
  }

  TempDir tmp_;
  const std::string root_ = tmp_ / "repo";
};

TEST_F(Merge, BranchLandsOnMasterAsAMergeCommitWithTheFixedMessage) {
  Repo(root_);
  // HEAD starts on another branch, so MergeBranchToMaster has to check out master on its own
  // before merging.
  Sh(root_, "git checkout -q -b side");

  auto merged = shell::MergeBranchToMaster(kBranch, root_);

  ASSERT_TRUE(merged.IsOk()) << merged.Error()->Message();
  EXPECT_EQ(Git(root_, "rev-parse --abbrev-ref HEAD"), "master");
  // A fast-forward was possible; --no-ff still records both parents.
  EXPECT_EQ(
      Git(root_, "log -1 --format=%P master"),
      Git(root_, "rev-parse master~1") + " " + Git(root_, std::string("rev-parse ") + kBranch));
  // The message is fixed text built around the branch name; the format string prints the body with
  // one final newline.
  EXPECT_EQ(Git(root_, "log -1 --format=%B master"),
            "merge: issue/0001-x \xE2\x80\x94 parallel execution\n");
  // The branch still resolves to a full 40-character object name, so the merge does not delete it.
  EXPECT_EQ(Git(root_, std::string("rev-parse --verify -q ") + kBranch).size(), 40u);
}

TEST_F(Merge, FailedMergeIsWrappedAroundGitsStderr) {
  struct Case {
    const char* name;
    const char* setup;  // run in the root before the merge
    bool leftMerging;
  };
  // A conflicting commit stops git mid-merge and leaves MERGE_HEAD; a local edit to work.txt makes
  // git refuse before it starts, so no MERGE_HEAD is left.
  const Case kCases[] = {
      {"conflicting change on master",
       "echo master > work.txt && git add work.txt && git commit -q -m clash", true},
      {"local change in the way", "echo dirty > work.txt", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string root = dir / "repo";
    const std::string twin = dir / "twin";
    Repo(root);
    // The twin is built the same way, so running the same merge there yields git's exact stderr
    // without touching the repository under test.
    Repo(twin);
    Sh(root, c.setup);
    Sh(twin, c.setup);
    const std::string stderrText = GitStderr(
        twin, {"merge", "--no-ff", "-m", "merge: issue/0001-x — parallel execution", kBranch});

    auto merged = shell::MergeBranchToMaster(kBranch, root);

    ASSERT_TRUE(merged.IsErr());
    // A merge failure wraps git's stderr in a branch-naming prefix and keeps the bare stderr as
    // its cause.
    EXPECT_EQ(merged.Error()->Message(), "merge failed for issue/0001-x: " + stderrText);
    ASSERT_NE(merged.Error()->Cause(), nullptr);
    EXPECT_EQ(merged.Error()->Cause()->Message(), stderrText);
    // Nothing aborts or cleans up a stopped merge.
    EXPECT_EQ(Exists(root + "/.git/MERGE_HEAD"), c.leftMerging);
  }
}

TEST_F(Merge, RefusedCheckoutFailsWithGitsStderrAloneAndMergesNothing) {
  Repo(root_);
  // seed.txt is tracked (commit -am touches tracked files only) and now carries an uncommitted
  // edit that checking out master would overwrite, so git refuses the checkout.
  Sh(root_,
     "git checkout -q -b side && echo side > seed.txt && git commit -q -am side"
     " && echo dirty > seed.txt");
  const std::string masterBefore = Git(root_, "rev-parse master");

  auto merged = shell::MergeBranchToMaster(kBranch, root_);

  ASSERT_TRUE(merged.IsErr());
  // The refusal leaves the repository unchanged, so rerunning the checkout reproduces the same
  // stderr; unlike a merge failure, this error is that stderr with no prefix.
  const std::string stderrText = GitStderr(root_, {"checkout", "master"});
  EXPECT_THAT(stderrText, StartsWith("error: "));
  EXPECT_EQ(merged.Error()->Message(), stderrText);
  // HEAD stays on side and master does not move, so nothing was merged after the refused checkout.
  EXPECT_EQ(Git(root_, "rev-parse --abbrev-ref HEAD"), "side");
  EXPECT_EQ(Git(root_, "rev-parse master"), masterBefore);
}

}  // namespace

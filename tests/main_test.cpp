// The built binary in temporary directories: flags, mode choice, sort mode and the dry run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "flags.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace testsupport;  // the console bytes
using ::testing::HasSubstr;

// A plain temporary directory that is not a git repository, so runs here stop before any git work.
class ToolTest : public ::testing::Test {
 protected:
  // Runs the binary with no agent directory and no extra environment.
  Outcome Tool(const std::vector<std::string>& args) { return testsupport::RunTool(root, args); }
  void Issue(const std::string& name, const std::string& text) {
    testsupport::Write(root + "/dev/issues/" + name, text);
  }

  TempDir tmp;
  const std::string root = tmp.path();
  const std::string plan = root + "/PARALLEL_EXECUTION_ORDER.md";
};

// Help goes to stderr only and exits 0.
TEST_F(ToolTest, HelpPrintsOnlyTheUsageListing) {
  for (const char* flag : {"-h", "--help"}) {
    SCOPED_TRACE(flag);
    Outcome o = Tool({flag});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, Usage(PARALLEL_EXEC_BINARY));
  }
}

TEST_F(ToolTest, BadFlagsPrintTheErrorAndTheUsageAndExitTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // Each parse error is one line followed by the full usage on stderr, with exit status 2. Three
  // leading dashes are rejected, while --cleanup below shows two dashes are accepted.
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-timeout"}, "flag needs an argument: -timeout"},
      {{"-timeout=abc"}, "invalid value \"abc\" for flag -timeout: parse error"},
      {{"-sort=yes"}, "invalid boolean value \"yes\" for -sort: parse error"},
      {{"---sort"}, "bad flag syntax: ---sort"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Outcome o = Tool(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.line + "\n" + Usage(PARALLEL_EXEC_BINARY));
  }
}

TEST_F(ToolTest, CleanupWinsOverSortAndSortOverExecute) {
  const std::string cleaned = kInfo + "Cleaning up worktrees...\n" + kOk + "Cleaned 0 worktrees\n";
  const std::string noIssues = kError + "issues directory not found: " + root + "/dev/issues\n";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  // -cleanup outranks every other flag, and -sort outranks -dry-run. In "-sort false", the bare
  // "false" is a positional argument, so -sort stays set. "-sort=false" and a leading non-flag
  // both fall through to execute mode.
  const Case cases[] = {
      {{"-cleanup"}, cleaned, "", 0},
      {{"-cleanup", "-sort"}, cleaned, "", 0},
      {{"-dry-run", "--cleanup"}, cleaned, "", 0},
      {{"-sort", "-dry-run"}, "", noIssues, 1},
      {{"-sort", "false"}, "", noIssues, 1},
      // A non-flag ends the flags, so this is execute mode, which first tries to build a plan.
      {{"extra", "-sort"}, kWarn + "Plan not found, generating from issues...\n", noIssues, 1},
      {{"-sort=false"}, kWarn + "Plan not found, generating from issues...\n", noIssues, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Outcome o = Tool(c.args);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.status, c.status);
  }
}

TEST_F(ToolTest, RootIsPwdWhenItNamesTheWorkingDirectory) {
  TempDir other;
  const std::string link = other / "link";
  // The link gives the same directory a second path.
  ASSERT_EQ(::symlink(root.c_str(), link.c_str()), 0);
  // Through the link, PWD is kept as the user's shell shows it.
  Outcome viaLink = testsupport::RunTool(link, {"-sort"});
  EXPECT_EQ(viaLink.err, kError + "issues directory not found: " + link + "/dev/issues\n");
  // A PWD that names another directory is not believed.
  Outcome stale = testsupport::RunTool(root, {"-sort"}, "", {"PWD=" + other.path()});
  EXPECT_EQ(stale.err, kError + "issues directory not found: " + root + "/dev/issues\n");
}

class SortTest : public ToolTest {
 protected:
  void SetUp() override {
    Issue("0001-setup.md", "# Setup\n\nEstado: pendiente\n");
    Issue("0002-api.md", "# API 100%\n\nNeeds #0001 and #0003.\n");
    Issue("0003-done.md", "# Done\n\nEstado: ✅ Completado\n");
    Issue("README.md", "# Backlog\n\nSee #0002.\n");
  }

  // Only two issues are planned because 0003 is done, yet 2's note still lists #0003. Both savings
  // figures fit (issues − groups) / issues: 0% for 2 in 2 here, and 40% for 5 in 3 in the example
  // backlog.
  const std::string kPlan =
      "# Plan de Ejecución Paralela\n\n"
      "Generado automáticamente. Total: 2 issues en 2 grupos.\n\n"
      "## Grupo 1\n\n- Issue #0001 - Setup\n\n"
      "## Grupo 2\n\n- Issue #0002 - API 100% — depende de #0001, #0003\n\n"
      "## Resumen\n\n| Métrica | Valor |\n|---------|-------|\n"
      "| Issues totales | 2 |\n| Grupos paralelos | 2 |\n| Ahorro estimado | 0% |\n";

  std::string SortLines() const {
    return kInfo + "Reading issues from " + root + "/dev/issues...\n" + kInfo +
           "Found 2 pending issues\n" + kOk + "Plan generated: " + plan + "\n" + "\n" + kCyan +
           "Issues:" + kReset + " 2\n" + kCyan + "Groups:" + kReset + " 2\n" + "  " + kBlue +
           "Grupo 1:" + kReset + " 1 issues\n" + "    - #0001 Setup\n" + "  " + kBlue +
           "Grupo 2:" + kReset + " 1 issues\n" + "    - #0002 API 100%\n";
  }

  // The branch for issue 2 is built from the whole plan title, dependency note included,
  // lower-cased and with punctuation dropped, as issue/0002-api-100-depende-de shows.
  std::string DryRunLines() const {
    return kInfo + "Plan: 2 issues in 2 groups\n" + "\n" + kCyan + "## Grupo 1" + kReset +
           " (1 issues)\n" + "  #0001 → issue/0001-setup\n" + "         " + root +
           "/worktrees/issue-0001\n" + "\n" + kCyan + "## Grupo 2" + kReset + " (1 issues)\n" +
           "  #0002 → issue/0002-api-100-depende-de\n" + "         " + root +
           "/worktrees/issue-0002\n" + "\n" + kYellow + "Dry run complete. No worktrees created." +
           kReset + "\n";
  }
};

TEST_F(SortTest, WritesThePlanAndPrintsItsOutline) {
  // -sort ignores -plan: it always rewrites the root's default plan whole and creates nothing
  // under the other name.
  testsupport::Write(plan, "an older plan, replaced whole\n");
  Outcome o = Tool({"-sort", "-plan", "elsewhere.md"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, SortLines());
  EXPECT_EQ(testsupport::Read(plan), kPlan);
  EXPECT_FALSE(testsupport::Exists(root + "/elsewhere.md"));
}

TEST_F(SortTest, DryRunShowsBranchesAndWorktreesAndCreatesNothing) {
  testsupport::Write(plan, kPlan);
  Outcome o = Tool({"-dry-run"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, DryRunLines());
  // A dry run creates neither the logs nor the worktrees directory.
  EXPECT_FALSE(testsupport::Exists(root + "/logs"));
  EXPECT_FALSE(testsupport::Exists(root + "/worktrees"));
}

TEST_F(SortTest, DryRunBuildsAMissingDefaultPlanFirst) {
  // Both spellings name the root's default plan, so the missing plan is generated first and the
  // dry run then reads it.
  for (std::string path : {"PARALLEL_EXECUTION_ORDER.md", "./PARALLEL_EXECUTION_ORDER.md"}) {
    SCOPED_TRACE(path);
    ::unlink(plan.c_str());
    Outcome o = Tool({"-dry-run", "-plan", path});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out,
              kWarn + "Plan not found, generating from issues...\n" + SortLines() + DryRunLines());
    EXPECT_EQ(testsupport::Read(plan), kPlan);
  }
}

// Building writes only the root's plan, so a missing plan by another name must not clobber it.
TEST_F(SortTest, AMissingPlanByAnotherNameBuildsNothing) {
  testsupport::Write(plan, "- hand-written plan, kept\n");
  Outcome o = Tool({"-dry-run", "-plan", "typo.md"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // The error names the plan path as given, relative and unresolved.
  EXPECT_EQ(o.err, kError +
                       "cannot read plan: reading file typo.md: open typo.md: No such file or "
                       "directory\n");
  EXPECT_EQ(testsupport::Read(plan), "- hand-written plan, kept\n");
}

TEST_F(SortTest, GroupFilterKeepsOneGroupOrEndsTheRun) {
  testsupport::Write(plan, kPlan);
  // Only group 2 is kept, and the plan line counts just its issues.
  Outcome kept = Tool({"-dry-run", "-group=2"});
  EXPECT_EQ(kept.status, 0);
  EXPECT_THAT(kept.out, ::testing::StartsWith(kInfo + "Plan: 1 issues in 1 groups\n\n" + kCyan +
                                              "## Grupo 2" + kReset + " (1 issues)\n"));
  // A negative group number applies no filter, and the full plan is shown.
  Outcome all = Tool({"-dry-run", "-group=-4"});
  EXPECT_EQ(all.out, DryRunLines());
  // A group absent from the plan ends the run with status 1 before anything is printed.
  Outcome missing = Tool({"-dry-run", "-group", "9"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, kError + "group filter: group not found: 9\n");
  EXPECT_EQ(missing.out, "");
}

TEST_F(ToolTest, PlanLoadingFailures) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string out, err;
  };
  // Generation finds nothing pending and writes no plan, so the read that follows fails on the
  // default name.
  const Case cases[] = {
      {"plan without group headings",
       [&] { testsupport::Write(plan, "# Plan\n- Issue #0001 - X\n"); }, "",
       kError + "cannot parse plan: no groups found in plan\n"},
      {"no plan and nothing pending",
       [&] {
         ::unlink(plan.c_str());
         Issue("0001-done.md", "# Done\ncompletado\n");
       },
       kWarn + "Plan not found, generating from issues...\n" + kInfo + "Reading issues from " +
           root + "/dev/issues...\n" + kWarn + "No pending issues found\n",
       kError + "cannot read plan: reading file PARALLEL_EXECUTION_ORDER.md: open "
                "PARALLEL_EXECUTION_ORDER.md: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    Outcome o = Tool({"-dry-run"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
}

TEST_F(ToolTest, SortWithNothingPendingWritesNothingAndSucceeds) {
  Issue("README.md", "# Backlog\n");
  Issue("0001-done.md", "# Done\n\n✅\n");
  // notes.txt is not counted even though its text says pendiente.
  Issue("notes.txt", "pendiente\n");
  Outcome o = Tool({"-sort"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kInfo + "Reading issues from " + root + "/dev/issues...\n" + kWarn +
                       "No pending issues found\n");
  EXPECT_FALSE(testsupport::Exists(plan));
}

TEST_F(ToolTest, SortReportsACycleAndKeepsTheEarlierPlan) {
  testsupport::Write(plan, "earlier\n");
  // Issues 3 and 4 wait on each other, and 7 waits on 3, so none of the three can be placed. Issue
  // 1 is free.
  Issue("0007-a.md", "# A\nafter #0003\n");
  Issue("0001-free.md", "# Free\n");
  Issue("0003-b.md", "# B\nafter #0004\n");
  Issue("0004-c.md", "# C\nafter #0003\n");
  Outcome o = Tool({"-sort"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, kInfo + "Reading issues from " + root + "/dev/issues...\n" + kInfo +
                       "Found 4 pending issues\n");
  // The unplaced issues in the listing's order, which is the order of the file names.
  EXPECT_EQ(o.err, kError +
                       "dependency analysis failed: circular dependency detected among issues: "
                       "[3 4 7]\n");
  // A failed analysis leaves the earlier plan untouched.
  EXPECT_EQ(testsupport::Read(plan), "earlier\n");
}

TEST_F(ToolTest, SortFailsWhenThePlanCannotBeWritten) {
  Issue("0001-a.md", "# A\n");
  // A directory at the plan path makes opening it for writing fail.
  ASSERT_EQ(::mkdir(plan.c_str(), 0755), 0);
  Outcome o = Tool({"-sort"});
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(o.err, ::testing::StartsWith(kError + "cannot write plan: writing file " + plan +
                                           ": open " + plan + ": Is a directory"));
}

TEST_F(ToolTest, ExampleBacklogSortsIntoThreeGroups) {
  testsupport::Sh(root, "cp -r '" EXAMPLES_DIR "/backlog/.' .");
  Outcome o = Tool({"-sort"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The two issues numbered 4 each keep their own line and dependencies within one group.
  EXPECT_EQ(testsupport::Read(plan),
            "# Plan de Ejecución Paralela\n\n"
            "Generado automáticamente. Total: 5 issues en 3 grupos.\n\n"
            "## Grupo 1\n\n"
            "- Issue #0002 - Config loader — depende de #0001\n"
            "- Issue #0003 - HTTP client\n\n"
            "## Grupo 2\n\n"
            "- Issue #0004 - Sync command — depende de #0002, #0003\n"
            "- Issue #0004 - Sync documentation — depende de #0002\n\n"
            "## Grupo 3\n\n"
            "- Issue #0005 - Release notes — depende de #0004\n\n"
            "## Resumen\n\n| Métrica | Valor |\n|---------|-------|\n"
            "| Issues totales | 5 |\n| Grupos paralelos | 3 |\n| Ahorro estimado | 40% |\n");
}

}  // namespace

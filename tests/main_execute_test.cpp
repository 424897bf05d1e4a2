// Execute and cleanup modes of the built binary, in temporary git repositories, with a stand-in
// agent first on PATH that each test tells what to do per issue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/support.hpp"

namespace {

using namespace testsupport;  // the console bytes
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// Rule line printed above and below each group heading in cyan and around the closing "Execution
// Complete" heading in green.
const std::string kRule = "══════════════════════════════════════";

// Records how it was called, then runs the issue's instructions from $AGENT_LOG/do-NNNN, or by
// default commits a file of its own in the worktree it was pointed at.
constexpr const char* kAgent = R"(set -u
prompt=$2 cwd=$4
[[ $prompt =~ dev/issues/([0-9]{4}) ]] || exit 99
n=${BASH_REMATCH[1]}
printf '%s\n' "$@" > "$AGENT_LOG/argv-$n"
echo "$#" > "$AGENT_LOG/argc-$n"
pwd > "$AGENT_LOG/cwd-$n"
cat > "$AGENT_LOG/stdin-$n"
date +%s.%N > "$AGENT_LOG/start-$n"
commit() { echo "$2" > "$1" && git add "$1" && git commit -q -m "issue $n: $1"; }
cd "$cwd" || exit 98
if [ -f "$AGENT_LOG/do-$n" ]; then source "$AGENT_LOG/do-$n"; else commit "file-$n.txt" "issue $n $$"; fi
)";

// Each test gets a fresh repository in tmp and, in side, a bin directory holding the scripted
// claude plus an agent directory for that script's records. Members initialise in declaration
// order, so tmp and side must stay declared before root, bin and agentLog, which read their paths.
class ExecuteTest : public ::testing::Test {
 protected:
  // The later ls-files checks show the initial repository tracks seed.txt on master. The agent
  // directory must exist before any run, because the script redirects into it without creating it.
  void SetUp() override {
    testsupport::InitRepo(root);
    testsupport::WriteScript(bin, "claude", kAgent);
    testsupport::Sh(side.path(), "mkdir agent");
  }

  // Every run passes AGENT_LOG so the script can find the directory for its records and for the
  // do- instructions.
  Outcome Tool(const std::vector<std::string>& args) {
    return testsupport::RunTool(root, args, bin, {"AGENT_LOG=" + agentLog});
  }
  // Writing the plan at the root's default name makes execute mode read it instead of generating
  // one from issues.
  void Plan(const std::string& text) {
    testsupport::Write(root + "/PARALLEL_EXECUTION_ORDER.md", text);
  }
  // The do- file is sourced after the script has changed into the worktree, so it can call commit
  // and use $n. Without a do- file, the agent commits file-NNNN.txt.
  void Do(const std::string& issue, const std::string& script) {
    testsupport::Write(agentLog + "/do-" + issue, script);
  }
  std::string Git(const std::string& args) { return testsupport::Sh(root, "git " + args); }
  // argv-NNNN is the first file the script writes once the prompt names an issue, so its presence
  // shows the agent was started for that issue.
  bool Ran(const std::string& issue) { return testsupport::Exists(agentLog + "/argv-" + issue); }

  TempDir tmp, side;
  const std::string root = tmp.path();
  const std::string bin = side / "bin";
  const std::string agentLog = side / "agent";
};

// The session id and the durations change from run to run; everything else must not.
std::string Normalise(std::string text) {
  // The session id has the shape of eight digits, a dash and six digits. The duration rules run in
  // order: "(duration: 3s)" is already rewritten by the duration rule before the bare "(\d+s)"
  // rule is tried.
  RE2::GlobalReplace(&text, R"(\d{8}-\d{6})", "SID");
  RE2::GlobalReplace(&text, R"(\[\d\d:\d\d:\d\d\])", "[TIME]");
  RE2::GlobalReplace(&text, R"(completed in \d+s)", "completed in Ns");
  RE2::GlobalReplace(&text, R"(duration: \d+s)", "duration: Ns");
  RE2::GlobalReplace(&text, R"(Duration: \d+s)", "Duration: Ns");
  RE2::GlobalReplace(&text, R"(\(\d+s\))", "(Ns)");
  // Catches durations that end a line, such as the summary file's padded result rows. The leading
  // blank is put back so column widths stay checkable.
  RE2::GlobalReplace(&text, R"( \d+s\n)", " Ns\n");
  return text;
}

std::string OnlyFile(const std::string& dir, const std::string& prefix) {
  // Each name from ls ends in a newline, so the newline count is the name count. The first name is
  // still returned when the expectation fails, so the test goes on and reports its own mismatch.
  std::string names = testsupport::Sh(dir, "ls -1 | grep '^" + prefix + "'");
  EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 1) << names;
  return dir + "/" + names.substr(0, names.find('\n'));
}

// With -sequential, the whole console output and all three kinds of log file are compared byte for
// byte after Normalise. The expected text shows every worktree created before any agent runs, and
// every merge after all agents finish.
TEST_F(ExecuteTest, SequentialRunPrintsAndLogsExactly) {
  Plan("## Grupo 1\n- Issue #0001 - First\n- Issue #0002 - Second\n");
  Outcome o = Tool({"-sequential"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // Written with SID because Normalise replaces the session id in the output being compared.
  const std::string log = root + "/logs/parallel-execution-SID.log";
  EXPECT_EQ(Normalise(o.out),
            kInfo + "Plan: 2 issues in 1 groups\n" +                 //
                kInfo + "Logs: " + log + "\n" +                      //
                "\n" + kCyan + kRule + kReset + "\n" +               //
                kCyan + "  ## Grupo 1 — 2 issues" + kReset + "\n" +  //
                kCyan + kRule + kReset + "\n" +                      //
                kInfo + "Creating 2 worktrees...\n" +                //
                kOk + "Worktree: issue/0001-first → " + root + "/worktrees/issue-0001\n" + kOk +
                "Worktree: issue/0002-second → " + root + "/worktrees/issue-0002\n" + kInfo +
                "Executing #0001 First...\n" +                           //
                kOk + "#0001 completed in Ns\n" +                        //
                kInfo + "Executing #0002 Second...\n" +                  //
                kOk + "#0002 completed in Ns\n" +                        //
                kInfo + "Merging issue/0001-first...\n" +                //
                kOk + "Merged issue/0001-first\n" +                      //
                kInfo + "Merging issue/0002-second...\n" +               //
                kOk + "Merged issue/0002-second\n" +                     //
                "\n" + kGreen + kRule + kReset + "\n" +                  //
                kGreen + "  Execution Complete" + kReset + "\n" +        //
                kGreen + kRule + kReset + "\n\n" +                       //
                "  " + kGreen + "✓" + kReset + " #0001 First (Ns)\n" +   //
                "  " + kGreen + "✓" + kReset + " #0002 Second (Ns)\n" +  //
                "\n  Total: 2 | Succeeded: " + kGreen + "2" + kReset + " | Failed: " + kRed + "0" +
                kReset + "\n" +                                     //
                "  Summary: " + root + "/logs/summary-SID.txt\n" +  //
                "  Log: " + log + "\n");

  // Only START and SUCCESS lines appear, in run order, each with its timestamp masked.
  EXPECT_EQ(Normalise(testsupport::Read(OnlyFile(root + "/logs", "parallel-execution-"))),
            "[TIME] START Issue #0001 - First\n"
            "[TIME] SUCCESS Issue #0001 - First (duration: Ns)\n"
            "[TIME] START Issue #0002 - Second\n"
            "[TIME] SUCCESS Issue #0002 - Second (duration: Ns)\n");
  EXPECT_EQ(Normalise(testsupport::Read(OnlyFile(root + "/logs", "issue-0002-"))),
            "Issue #0002 - Second\nStatus: SUCCESS\nDuration: Ns\n");
  // Titles are padded to one width. "#0001 First" (11 characters) plus 26 blanks and "#0002
  // Second" (12) plus 25 both come to 37, so the durations line up in one column.
  EXPECT_EQ(Normalise(testsupport::Read(OnlyFile(root + "/logs", "summary-"))),
            std::string(60, '=') + "\n Parallel Execution Summary — SID\n" + std::string(60, '=') +
                "\n\nTotal:     2\nSucceeded: 2\nFailed:    0\n\n" + "Results:\n" +
                std::string(60, '-') + "\n" + "  ✓ #0001 First" + std::string(26, ' ') + "Ns\n" +
                "  ✓ #0002 Second" + std::string(25, ' ') + "Ns\n" + std::string(60, '-') + "\n");
  // The session id is the same 15 characters in every name.
  std::string names =
      testsupport::Sh(root + "/logs", "ls -1 | sed -E 's/.*([0-9]{8}-[0-9]{6}).*/\\1/' | sort -u");
  // A single distinct line means the three log names were stamped with one id for the whole run.
  EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 1) << names;
}

TEST_F(ExecuteTest, GroupsMergeInOrderAndALaterGroupSeesEarlierWork) {
  // An origin that points at nothing; the run must still succeed with it configured.
  testsupport::Sh(root, "git remote add origin " + side.path() + "/nowhere.git");
  Plan("## Grupo 1\n- Issue #0001 - One\n- Issue #0002 - Two\n## Grupo 2\n- Issue #0003 - Three\n");
  // Issue 3 fails unless the files of issues 1 and 2 are already in its worktree. That holds only
  // if group 1 was merged into master before group 2's worktree was made from it.
  Do("0003",
     "test -f file-0001.txt && test -f file-0002.txt || { echo 'earlier work missing' >&2; exit 1; "
     "}\n"
     "commit file-0003.txt three\n");
  Outcome o = Tool({});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  // Two or more created worktrees go to the parallel runner, a lone one to the sequential.
  EXPECT_THAT(o.out, HasSubstr(kInfo + "[goroutine] Executing #0001 One...\n"));
  EXPECT_THAT(o.out, HasSubstr(kOk + "[goroutine] #0002 completed in "));
  EXPECT_THAT(o.out, HasSubstr(kInfo + "Executing #0003 Three...\n"));

  // git log lists newest first, so this order means the merges happened as 1, then 2, then 3.
  EXPECT_EQ(Git("log --merges --format=%s master"),
            "merge: issue/0003-three — parallel execution\n"
            "merge: issue/0002-two — parallel execution\n"
            "merge: issue/0001-one — parallel execution\n");
  // --no-ff: every merge is a commit with two parents.
  EXPECT_EQ(Git("rev-list --min-parents=2 --count master"), "3\n");
  EXPECT_EQ(Git("ls-files"), "file-0001.txt\nfile-0002.txt\nfile-0003.txt\nseed.txt\n");
  EXPECT_EQ(Git("rev-parse --abbrev-ref HEAD"), "master\n");
  // Issue branches are kept after their merge, while the worktrees directory is removed and git
  // lists only the main worktree.
  EXPECT_EQ(Git("branch --list 'issue/*' --format='%(refname:short)'"),
            "issue/0001-one\nissue/0002-two\nissue/0003-three\n");
  EXPECT_FALSE(testsupport::Exists(root + "/worktrees"));
  EXPECT_EQ(Git("worktree list --porcelain | grep -c '^worktree '"), "1\n");
}

TEST_F(ExecuteTest, AGroupsAgentsRunAtTheSameTime) {
  Plan("## Grupo 1\n- Issue #0001 - A\n- Issue #0002 - B\n- Issue #0003 - C\n");
  // Each agent sleeps a second, then records its end time and commits a file holding its own
  // process id.
  for (const char* n : {"0001", "0002", "0003"}) {
    Do(n,
       std::string("sleep 1\ndate +%s.%N > \"$AGENT_LOG/end-$n\"\ncommit file-") + n + ".txt $$\n");
  }
  Outcome parallel = Tool({});
  ASSERT_EQ(parallel.status, 0) << parallel.err;
  // The agents' own clocks rather than the run's length, which other work on the machine stretches.
  const std::string lastStartBeforeFirstEnd =
      "awk 'FILENAME ~ /start/ && (s == \"\" || $1 > s) {s = $1} "
      "FILENAME ~ /end/ && (e == \"\" || $1 < e) {e = $1} END {print (s < e)}' "
      "start-0001 start-0002 start-0003 end-0001 end-0002 end-0003";
  EXPECT_EQ(testsupport::Sh(agentLog, lastStartBeforeFirstEnd), "1\n")
      << "an agent ended before the last one started";
  // After a numeric sort, a is the first start and $1 at END is the last, so the check is that all
  // three began within half a second.
  std::string starts = testsupport::Sh(agentLog,
                                       "cat start-0001 start-0002 start-0003 | sort -n | "
                                       "awk 'NR==1{a=$1} END{print ($1-a < 0.5)}'");
  EXPECT_EQ(starts, "1\n") << "the agents did not all start at once";

  testsupport::Sh(root, "rm -rf logs");
  const auto start = Clock::now();
  Outcome sequential = Tool({"-sequential"});
  // Three one-second agents run one after another cannot finish in under three seconds.
  EXPECT_GE(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(sequential.status, 0) << sequential.err;
  // The second run rewrote every start- and end- file, so 0 now shows at least one agent ended
  // before the last one started.
  EXPECT_EQ(testsupport::Sh(agentLog, lastStartBeforeFirstEnd), "0\n");
  EXPECT_THAT(sequential.out, ::testing::Not(HasSubstr("[goroutine]")));
}

TEST_F(ExecuteTest, AWorktreeThatCannotBeCreatedIsAFailureListedFirst) {
  // The branch of issue 2 is checked out elsewhere, so git refuses a second worktree on it.
  Git("worktree add -q -b issue/0002-two " + side.path() + "/elsewhere master");
  Plan("## Grupo 1\n- Issue #0001 - One\n- Issue #0002 - Two\n- Issue #0003 - Three\n");
  Outcome o = Tool({});
  EXPECT_EQ(o.status, 1);
  // Only the issue without a worktree is skipped; the rest of its group still runs.
  EXPECT_FALSE(Ran("0002"));
  EXPECT_TRUE(Ran("0001"));
  EXPECT_TRUE(Ran("0003"));
  // The cause is git's stderr of the second attempt, unchanged.
  EXPECT_THAT(o.out, HasSubstr(kWarn +
                               "Failed to create worktree for #0002: failed to create worktree for "
                               "issue #0002: Preparing worktree (checking out 'issue/0002-two')\n"
                               "fatal: 'issue/0002-two' is already checked out at '" +
                               side.path() + "/elsewhere'\n\n"));
  // Searching from the completion banner onward keeps the earlier warning line from matching
  // instead.
  const std::string summary = o.out.substr(o.out.find("Execution Complete"));
  const size_t two = summary.find("#0002 Two — failed to create worktree for issue #0002: ");
  ASSERT_NE(two, std::string::npos) << summary;
  // The creation failure is listed before issue 1 even though the plan puts it second, and issues
  // 1 and 3 keep plan order after it.
  EXPECT_LT(two, summary.find("#0001 One ("));
  EXPECT_LT(summary.find("#0001 One ("), summary.find("#0003 Three ("));
  EXPECT_THAT(summary, HasSubstr("Total: 3 | Succeeded: " + kGreen + "2" + kReset +
                                 " | Failed: " + kRed + "1" + kReset));
  // The creation failure has no duration, so its summary-file line ends in the blank before it.
  std::string file = testsupport::Read(OnlyFile(root + "/logs", "summary-"));
  // "#0002 Two" is 9 characters and 28 blanks bring it to the same 37 as the success rows, with
  // nothing after. The error follows on its own indented line.
  EXPECT_THAT(file, HasSubstr("  ✗ #0002 Two" + std::string(28, ' ') + "\n    Error: "));
  // Issues 1 and 3 still merged.
  EXPECT_EQ(Git("ls-files"), "file-0001.txt\nfile-0003.txt\nseed.txt\n");
}

TEST_F(ExecuteTest, AMergeConflictWarnsAndTheIssueStaysASuccess) {
  // shared.txt is committed on master first, so both branches change the same line of a file they
  // share, and the second merge cannot apply cleanly.
  testsupport::Sh(root, "echo base > shared.txt && git add shared.txt && git commit -qm shared");
  Plan("## Grupo 1\n- Issue #0001 - One\n- Issue #0002 - Two\n");
  Do("0001", "commit shared.txt one\n");
  Do("0002", "commit shared.txt two\n");
  Outcome o = Tool({});
  EXPECT_EQ(o.status, 0) << o.err;
  // The first merge applies cleanly; only the later one reports git's failure.
  EXPECT_THAT(o.out, HasSubstr(kOk + "Merged issue/0001-one\n"));
  EXPECT_THAT(o.out, HasSubstr(kWarn + "Merge failed for issue/0002-two: merge failed for "
                                       "issue/0002-two: "));
  // The issue keeps its tick and the failed count stays 0, so a merge failure never changes the
  // exit status.
  EXPECT_THAT(o.out, HasSubstr("  " + kGreen + "✓" + kReset + " #0002 Two ("));
  EXPECT_THAT(o.out, HasSubstr("Failed: " + kRed + "0" + kReset));
  // git's unfinished merge is left as it is.
  EXPECT_TRUE(testsupport::Exists(root + "/.git/MERGE_HEAD"));
}

TEST_F(ExecuteTest, TimeoutExtremes) {
  Plan("## Grupo 1\n- Issue #0001 - One\n- Issue #0002 - Two\n## Grupo 2\n- Issue #0003 - Three\n");
  struct Case {
    const char* timeout;
    bool ran;
  };
  // A limit too large for the clock saturates rather than wrapping round to a negative one.
  const Case cases[] = {{"-timeout=-1", false},
                        {"-timeout=-9223372036854775808", false},
                        {"-timeout=9223372036854775807", true},
                        {"-timeout=153722868", true}};
  // Limits of zero or below give an already expired deadline, so no agent starts and all three
  // issues fail with the deadline error. The two large limits must let every agent run and the run
  // exit 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout);
    // Each case starts with an empty agent directory and no logs, so Ran and OnlyFile see only
    // this case's files.
    testsupport::Sh(side.path(), "rm -rf agent && mkdir agent");
    testsupport::Sh(root, "rm -rf logs");
    Outcome o = Tool({c.timeout});
    for (const char* n : {"0001", "0002", "0003"}) EXPECT_EQ(Ran(n), c.ran) << n;
    if (c.ran) {
      EXPECT_EQ(o.status, 0) << o.out;
      continue;
    }
    EXPECT_EQ(o.status, 1);
    // Group 2 is still attempted and fails the same way. No merge is tried, because no issue
    // succeeded.
    EXPECT_THAT(o.out, HasSubstr(kWarn + "[goroutine] #0001 failed: executing command: context "
                                         "deadline exceeded\n"));
    EXPECT_THAT(o.out, HasSubstr("  " + kRed + "✗" + kReset +
                                 " #0003 Three — executing command: context deadline exceeded\n"));
    EXPECT_THAT(o.out, HasSubstr("Failed: " + kRed + "3" + kReset));
    EXPECT_THAT(o.out, ::testing::Not(HasSubstr("Merging")));
    // A failed issue's log keeps a zero duration and puts the error on the line after "Error:".
    EXPECT_THAT(testsupport::Read(OnlyFile(root + "/logs", "issue-0003-")),
                HasSubstr("Status: FAILED\nDuration: 0s\nError:\nexecuting command: context "
                          "deadline exceeded\n"));
  }
}

TEST_F(ExecuteTest, TheAgentGetsFourArgumentsAndTheRootAsWorkingDirectory) {
  // The repository path holds a blank, so any argument or directory split on whitespace would show
  // up in the records.
  TempDir spaced;
  const std::string repo = spaced / "my repo";
  testsupport::Sh(spaced.path(), "mkdir 'my repo'");
  testsupport::InitRepo(repo);
  testsupport::Write(repo + "/PARALLEL_EXECUTION_ORDER.md", "## Grupo 1\n- Issue #0007 - Seven\n");
  Outcome o = testsupport::RunTool(repo, {}, bin, {"AGENT_LOG=" + agentLog});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  // Exactly four arguments: -p, the prompt, --cwd and the worktree path, each passed whole.
  EXPECT_EQ(testsupport::Read(agentLog + "/argc-0007"), "4\n");
  EXPECT_EQ(testsupport::Read(agentLog + "/argv-0007"),
            "-p\n"
            "Read the issue file dev/issues/0007-*.md and implement all tasks. Run tests after "
            "each change. Follow pure core / impure shell pattern. When done, commit all changes "
            "with a descriptive message.\n"
            "--cwd\n" +
                repo + "/worktrees/issue-0007\n");
  // The process starts in the repository root, not in the worktree; the script changes into the
  // --cwd path itself.
  EXPECT_EQ(testsupport::Read(agentLog + "/cwd-0007"), repo + "\n");
  // cat reached end of input with nothing read, so the agent is given no input at all.
  EXPECT_EQ(testsupport::Read(agentLog + "/stdin-0007"), "");
}

TEST_F(ExecuteTest, FailingAgentsAreReportedWithTheirStderr) {
  Plan(
      "## Grupo 1\n- Issue #0001 - Loud\n- Issue #0002 - Quiet\n## Grupo 2\n- Issue #0003 - "
      "Fine\n");
  Do("0001", "echo 'tests failed' >&2\necho 'second line' >&2\nexit 1\n");
  Do("0002", "exit 1\n");
  Outcome o = Tool({});
  EXPECT_EQ(o.status, 1);
  // The agent's stderr becomes the failure text with its own trailing newline kept, followed by
  // the line's newline.
  EXPECT_THAT(o.out, HasSubstr(kWarn + "[goroutine] #0001 failed: tests failed\nsecond line\n\n"));
  // With empty stderr, nothing follows "failed: ".
  EXPECT_THAT(o.out, HasSubstr(kWarn + "[goroutine] #0002 failed: \n"));
  // A failure holds back nothing of the next group.
  EXPECT_TRUE(Ran("0003"));
  EXPECT_THAT(o.out, HasSubstr(kOk + "Merged issue/0003-fine\n"));
  EXPECT_THAT(o.out, HasSubstr("  " + kRed + "✗" + kReset + " #0002 Quiet — \n"));
  // Only the succeeding issue's file reaches master.
  EXPECT_EQ(Git("ls-files"), "file-0003.txt\nseed.txt\n");
}

TEST_F(ExecuteTest, ParallelWorkersOnOneIssueNumberLeaveOneWholeLog) {
  // Quick workers share issue 7 and its per-issue log; their titles differ in length.
  std::string plan = "## Grupo 1\n";
  std::vector<std::string> records;
  // Titles grow by twelve characters each, from 1 to 277, so any leftover tail of a longer record
  // would show.
  for (int i = 0; i < 24; ++i) {
    const std::string title(1 + i * 12, 'x');
    plan += "- Issue #0007 - " + title + "\n";
    records.push_back("Issue #0007 - " + title + "\nStatus: SUCCESS\nDuration: Ns\n");
  }
  Plan(plan);
  // An agent that only exits, so the workers reach the log close together.
  TempDir quick;
  testsupport::WriteScript(quick.path(), "claude", "exit 0\n");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    testsupport::Sh(root, "rm -rf logs");
    // Run without AGENT_LOG, with the directory of the agent that only exits given as the agent's
    // location.
    Outcome o = testsupport::RunTool(root, {}, quick.path());
    ASSERT_EQ(o.status, 0) << o.err;
    size_t workers = 0;
    // Advancing past each match counts every worker that reported completing issue 7.
    for (size_t at = 0; (at = o.out.find("[goroutine] #0007 completed", at)) != std::string::npos;
         ++at) {
      ++workers;
    }
    EXPECT_EQ(workers, records.size());
    const std::string log = testsupport::Read(OnlyFile(root + "/logs", "issue-"));
    // The file must equal exactly one worker's record. Interleaved writes, or a shorter record
    // written over a longer one, would match none.
    EXPECT_THAT(records, ::testing::Contains(Normalise(log)));
  }
}

TEST_F(ExecuteTest, AnExistingBranchFromAnEarlierRunIsReused) {
  // Leaves a branch with the issue's own name that carries a commit master lacks.
  testsupport::Sh(root,
                  "git branch issue/0001-one && git checkout -q issue/0001-one && "
                  "echo earlier > earlier.txt && git add earlier.txt && "
                  "git commit -qm earlier && git checkout -q master");
  Plan("## Grupo 1\n- Issue #0001 - One\n");
  // The agent fails unless earlier.txt is present, so the worktree must be on the existing branch
  // rather than a new one cut from master.
  Do("0001", "test -f earlier.txt || exit 1\ncommit file-0001.txt again\n");
  Outcome o = Tool({});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(Git("ls-files"), "earlier.txt\nfile-0001.txt\nseed.txt\n");
}

TEST_F(ExecuteTest, AnEmptyGroupPrintsItsBannerAndNothingElse) {
  Plan("## Grupo 1\n## Grupo 2\n- Issue #0002 - Two\n");
  Outcome o = Tool({});
  EXPECT_EQ(o.status, 0);
  // An empty group still prints its banner and "Creating 0 worktrees...", then goes straight to
  // the next group's banner.
  EXPECT_THAT(o.out,
              HasSubstr(kCyan + "  ## Grupo 1 — 0 issues" + kReset + "\n" + kCyan + kRule + kReset +
                        "\n" + kInfo + "Creating 0 worktrees...\n\n" + kCyan + kRule));
  // Only issue 2 is counted in the total.
  EXPECT_THAT(o.out, HasSubstr("Total: 1 |"));
}

TEST_F(ExecuteTest, NoLoggerNoRun) {
  // A plain file at the logs path makes creating the logs directory fail.
  testsupport::Write(root + "/logs", "a file where the logs directory should be\n");
  Plan("## Grupo 1\n- Issue #0001 - One\n");
  Outcome o = Tool({});
  EXPECT_EQ(o.status, 1);
  // Only the plan line is printed before the run stops, with status 1 and no agent started.
  EXPECT_EQ(o.out, kInfo + "Plan: 1 issues in 1 groups\n");
  EXPECT_EQ(o.err, kError + "cannot create logger: creating directory " + root + "/logs: mkdir " +
                       root + "/logs: Not a directory\n");
  EXPECT_FALSE(Ran("0001"));
}

TEST_F(ExecuteTest, AnUnwritableSummaryOnlyDropsItsLine) {
  Plan("## Grupo 1\n- Issue #0001 - One\n");
  // Directories in the way of every summary file this run can name. One base time, so a
  // second that ticks while the loop runs leaves no gap in the names.
  testsupport::Sh(root,
                  "t=$(date +%s); for s in $(seq 0 20); do "
                  "mkdir -p logs/summary-$(date -d @$((t + s)) +%Y%m%d-%H%M%S).txt; done");
  // With a directory in the way of every name the summary could take, the run still exits 0. Only
  // the Summary line disappears, and Log follows the totals directly.
  Outcome o = Tool({});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_THAT(o.out, ::testing::Not(HasSubstr("Summary:")));
  EXPECT_THAT(o.out, HasSubstr("Failed: " + kRed + "0" + kReset + "\n  Log: "));
}

TEST_F(ExecuteTest, CleanupRemovesEveryWorktreeAndKeepsAStrayFile) {
  // Two worktrees placed where the tool puts its own, each on an issue branch.
  Git("worktree add -q -b issue/0001-a worktrees/issue-0001 master");
  Git("worktree add -q -b issue/0002-b worktrees/issue-0002 master");
  testsupport::Write(root + "/worktrees/notes.txt", "stray\n");
  Outcome o = Tool({"-cleanup"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kInfo + "Cleaning up worktrees...\n" + kOk + "Cleaned 3 worktrees\n");
  // The worktrees are gone and the stray file is left as it was.
  EXPECT_EQ(testsupport::Sh(root, "ls -A worktrees"), "notes.txt\n");
  EXPECT_EQ(Git("worktree list --porcelain | grep -c '^worktree '"), "1\n");

  ::unlink((root + "/worktrees/notes.txt").c_str());
  // On an empty worktrees directory, cleanup reports 0 and removes the directory itself.
  Outcome again = Tool({"-cleanup"});
  EXPECT_EQ(again.out, kInfo + "Cleaning up worktrees...\n" + kOk + "Cleaned 0 worktrees\n");
  EXPECT_FALSE(testsupport::Exists(root + "/worktrees"));
}

TEST_F(ExecuteTest, ExampleBacklogRunsEndToEnd) {
  // The backlog is committed so worktrees branched from master contain the issue files.
  testsupport::Sh(root,
                  "cp -r '" EXAMPLES_DIR "/backlog/.' . && git add -A && git commit -qm backlog");
  const std::string examples = EXAMPLES_DIR;
  // The examples directory is passed as the directory the agent is taken from.
  Outcome o = testsupport::RunTool(root, {}, examples);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_THAT(o.out, HasSubstr("Plan generated: " + root + "/PARALLEL_EXECUTION_ORDER.md"));
  EXPECT_THAT(o.out, HasSubstr("Total: 5 | Succeeded: " + kGreen + "5" + kReset));
  // The two issues numbered 4 share one worktree and the first one's branch, merged once.
  EXPECT_EQ(Git("rev-list --min-parents=2 --count master"), "4\n");
  // Both issue-4 agents left their own done-0004- file on master.
  EXPECT_EQ(Git("ls-files | grep -c '^done-0004-'"), "2\n");
}

}  // namespace

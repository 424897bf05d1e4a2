/*
 * Tests RunWithTimeout, Run and Context from tamsel/shell/process. Most cases go through the Bash
 * helper, which runs a script with bash -c and gives an empty CmdResult after recording a failure
 * if the call errs. The tests cover captured output and exit codes, argument passing, stdin at end
 * of file, draining both pipes, kills at the deadline (ExitCode -1), lingering grandchildren,
 * refusal of nonpositive limits, PATH lookup rules and concurrent calls. Several tests change
 * process-wide state (stdin, the working directory, PATH) and restore it before they end.
 */
#include "tamsel/shell/process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/support.hpp"

namespace tamsel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::ScopedPath;
using testsupport::TempDir;

CmdResult Bash(const std::string& script, std::chrono::nanoseconds limit = 10s) {
  Result<CmdResult> r = RunWithTimeout("bash", limit, {"-c", script});
  EXPECT_TRUE(r.IsOk()) << (r.IsErr() ? r.Error()->Message() : "");
  return r.IsOk() ? r.Unwrap() : CmdResult{};
}

TEST(ProcessTest, CapturesBothStreamsAndTheExitStatus) {
  struct Case {
    const char* script;
    std::string out, err;
    int code;
  };
  const Case cases[] = {
      {"echo out; echo err >&2", "out\n", "err\n", 0},
      {"printf 'no newline'; exit 3", "no newline", "", 3},
      {"true", "", "", 0},
      {"kill -TERM $$", "", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    CmdResult r = Bash(c.script);
    EXPECT_EQ(r.Stdout, c.out);
    EXPECT_EQ(r.Stderr, c.err);
    EXPECT_EQ(r.ExitCode, c.code);
    EXPECT_EQ(r.Success(), c.code == 0);
  }
}

TEST(ProcessTest, ArgumentsArriveUnchangedOneEach) {
  const std::vector<std::string> args = {"a b", "\"quoted\"", "*", "$HOME", "", "it's"};
  // The trailing "bash" fills $0, so every element after it lands in "$@", the empty string
  // included.
  std::vector<std::string> argv = {"-c", "printf '[%s]\\n' \"$@\"", "bash"};
  argv.insert(argv.end(), args.begin(), args.end());
  Result<CmdResult> r = RunWithTimeout("bash", 10s, argv);
  ASSERT_TRUE(r.IsOk());
  EXPECT_EQ(r.Unwrap().Stdout, "[a b]\n[\"quoted\"]\n[*]\n[$HOME]\n[]\n[it's]\n");
}

TEST(ProcessTest, StandardInputIsAtItsEndAtOnce) {
  // Give this process a stdin that never ends, so an inherited stdin would hang the child.
  int saved = ::dup(0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::dup2(fds[0], 0);
  auto start = Clock::now();
  CmdResult r = Bash("cat; echo \"rc=$?\"", 5s);
  ::dup2(saved, 0);
  ::close(saved);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(r.Stdout, "rc=0\n");
  EXPECT_EQ(r.ExitCode, 0);
  // Under 2s shows cat saw end of file at once instead of waiting for the 5s limit.
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(ProcessTest, OneFullStreamNeverBlocksTheOther) {
  // 3 MB is far above a pipe buffer, so the call must drain stderr while stdout is still open, or
  // the writer would block.
  CmdResult r = Bash("head -c 3000000 /dev/zero >&2; echo done");
  EXPECT_EQ(r.Stderr.size(), 3000000u);
  EXPECT_EQ(r.Stdout, "done\n");
}

TEST(ProcessTest, KillsAtTheDeadlineAndKeepsWhatWasWritten) {
  auto start = Clock::now();
  // exec replaces the shell with sleep, so the kill at 300ms reaches the sleeping process itself.
  CmdResult r = Bash("echo before; echo oops >&2; exec sleep 20", 300ms);
  auto took = Clock::now() - start;
  EXPECT_EQ(r.ExitCode, -1);
  EXPECT_FALSE(r.Success());
  EXPECT_EQ(r.Stdout, "before\n");
  EXPECT_EQ(r.Stderr, "oops\n");
  EXPECT_GE(took, 300ms);
  // The 3s bound shows the call does not wait out the 20s sleep.
  EXPECT_LT(took, 3s);
}

// A program's own child that keeps the output open must not keep the call beyond its deadline.
TEST(ProcessTest, BackgroundGrandchildHoldingStdoutDoesNotOutliveTheDeadline) {
  struct Case {
    const char* what;
    const char* script;
    int code;
  };
  const Case cases[] = {
      {"program still running at the deadline", "sleep 5 & echo started; sleep 5", -1},
      {"program already ended before the deadline", "sleep 5 & echo started; exit 0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto start = Clock::now();
    CmdResult r = Bash(c.script, 400ms);
    auto took = Clock::now() - start;
    EXPECT_EQ(r.Stdout, "started\n");
    EXPECT_EQ(r.ExitCode, c.code);
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 3s);
  }
}

TEST(ProcessTest, ALimitOfZeroOrLessStartsNothing) {
  TempDir tmp;
  for (auto limit : {0ns, -1ns, std::chrono::nanoseconds(-60s)}) {
    SCOPED_TRACE(limit.count());
    Result<CmdResult> r = RunWithTimeout("touch", limit, {tmp / "marker"});
    ASSERT_TRUE(r.IsErr());
    EXPECT_EQ(r.Error()->Message(), "executing command: context deadline exceeded");
    // The missing marker shows touch was never started.
    EXPECT_FALSE(testsupport::Exists(tmp / "marker"));
  }
}

TEST(ProcessTest, ProgramNotOnThePathIsAFailureToStart) {
  Result<CmdResult> r = tamsel::Run("no-such-program-here", {});
  ASSERT_TRUE(r.IsErr());
  EXPECT_EQ(r.Error()->Message(),
            "executing command: exec: \"no-such-program-here\": executable file not found in "
            "$PATH");
}

TEST(ProcessTest, MatchUnderARelativePathEntryIsRefused) {
  TempDir tmp;
  testsupport::WriteScript(tmp / "rel", "prog", "echo ran > ran.txt\n");
  testsupport::WriteScript(tmp / "abs", "prog", "echo absolute\n");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The working directory moves to tmp, so the relative PATH entry "rel" resolves to tmp/rel,
  // which holds a prog.
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  struct Case {
    std::string path;
    bool refused;
  };
  const Case cases[] = {
      {"rel:" + tmp / "abs", true},
      {":" + tmp / "abs", false},  // "." holds no prog, so the absolute entry serves
      {tmp / "abs" + ":rel", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedPath path(c.path);
    Result<CmdResult> r = tamsel::Run("prog", {});
    if (c.refused) {
      ASSERT_TRUE(r.IsErr());
      EXPECT_EQ(r.Error()->Message(),
                "executing command: exec: \"prog\": cannot run executable found relative to "
                "current directory");
    } else {
      ASSERT_TRUE(r.IsOk());
      EXPECT_EQ(r.Unwrap().Stdout, "absolute\n");
    }
  }
  ASSERT_EQ(::chdir(cwd), 0);
  // ran.txt is absent, so the script under the relative entry never ran.
  EXPECT_FALSE(testsupport::Exists(tmp / "ran.txt"));
}

TEST(ProcessTest, ANameWithASlashIsUsedAsAPath) {
  TempDir tmp;
  testsupport::WriteScript(tmp.path(), "direct", "echo direct\n");
  // A name containing a slash skips the PATH search and is run directly.
  Result<CmdResult> r = tamsel::Run(tmp / "direct", {});
  ASSERT_TRUE(r.IsOk());
  EXPECT_EQ(r.Unwrap().Stdout, "direct\n");

  testsupport::Write(tmp / "not-executable", "#!/bin/sh\n");
  Result<CmdResult> refused = tamsel::Run(tmp / "not-executable", {});
  ASSERT_TRUE(refused.IsErr());
  EXPECT_THAT(refused.Error()->Message(), StartsWith("executing command: start "));
  // A file without execute permission fails at start, and the message carries the system's
  // Permission denied text.
  EXPECT_THAT(refused.Error()->Message(), HasSubstr("Permission denied"));
}

TEST(ProcessTest, ConcurrentRunsKeepTheirOwnOutput) {
  constexpr int kRuns = 16;
  std::vector<CmdResult> results(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&results, i] {
      // Every run sleeps 0.2s so all sixteen overlap; each must get back its own output and its
      // own exit code.
      results[i] = Bash("sleep 0.2; echo " + std::to_string(i) + "; exit " + std::to_string(i));
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(results[i].Stdout, std::to_string(i) + "\n");
    EXPECT_EQ(results[i].ExitCode, i);
  }
}

TEST(ContextTest, DeadlinesSaturateAndTheSoonerWins) {
  Context background = Context::Background();
  EXPECT_FALSE(background.Deadline().has_value());
  EXPECT_FALSE(background.Done());

  // A maximal timeout saturates to time_point::max instead of overflowing past now.
  Context huge = background.WithTimeout(std::chrono::nanoseconds::max());
  ASSERT_TRUE(huge.Deadline().has_value());
  EXPECT_EQ(*huge.Deadline(), Context::Clock::time_point::max());
  EXPECT_FALSE(huge.Done());

  Context soon = background.WithTimeout(1h);
  Context child = soon.WithTimeout(2h);
  // A child asking for a later deadline keeps its parent's sooner one.
  EXPECT_EQ(child.Deadline(), soon.Deadline());
  EXPECT_TRUE(background.WithTimeout(0ns).Done());
}

}  // namespace
}  // namespace tamsel

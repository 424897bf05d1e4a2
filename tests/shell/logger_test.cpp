/*
 * Tests the session logger. NewLogger makes a logs directory under a root and names the session
 * after local time; LogIssueStart and LogIssueResult append time-stamped entries to one shared
 * session log, and LogIssueResult also rewrites a per-issue log; WriteSummary writes a report of
 * totals and results and returns its path. Helpers mask clock stamps so whole files can be
 * compared exactly, and the fixture recovers the session id from the session log's path so every
 * other file name can be predicted. The last two tests run many threads at once to show that
 * shared-log entries never interleave and that a per-issue file always ends as one whole record.
 */
#include "shell/logger.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/shell/file.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using testing::AnyOf;
using testing::StartsWith;
using testsupport::Exists;
using testsupport::Lines;
using testsupport::Read;
using testsupport::TempDir;
using testsupport::Write;

// True when `text` follows `shape`, where each 'd' stands for an ASCII digit.
bool Shaped(std::string_view text, std::string_view shape) {
  // Equal lengths are required, so each 'd' matches exactly one digit. The cast to unsigned char
  // keeps isdigit defined for bytes above 0x7F, which a plain char may hold as a negative value.
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                    : text[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

// Every "[hh:mm:ss]" becomes "[HH:MM:SS]", after checking that it is a time of day.
std::string MaskClock(const std::string& text) {
  std::string out = text;
  // Every replacement has the same length, ten bytes for ten bytes, so positions already passed
  // stay valid and the search can resume one byte after the last bracket.
  for (size_t at = out.find('['); at != std::string::npos; at = out.find('[', at + 1)) {
    // The bound ensures a full ten-byte window; text inside an error that happens to look like
    // "[12:34:56]" would be masked as well.
    if (at + 10 <= out.size() && Shaped(std::string_view(out).substr(at, 10), "[dd:dd:dd]")) {
      out.replace(at, 10, "[HH:MM:SS]");
    }
  }
  return out;
}

core::Issue Issue(int64_t number, std::string title) {
  core::Issue issue;
  issue.Number = number;
  issue.Title = std::move(title);
  // The slug is the zero-padded number, so issue 7 gets "0007-slug".
  issue.Slug = fmt::format("{:04d}-slug", number);
  return issue;
}

core::ExecutionResult Outcome(core::Issue issue, bool success, std::string duration,
                              std::string error) {
  core::ExecutionResult r;
  r.Issue = std::move(issue);
  r.Success = success;
  r.Duration = std::move(duration);
  r.Error = std::move(error);
  return r;
}

const std::string kEquals(60, '=');
const std::string kDashes(60, '-');

// Builds everything from the top rule through the dashed rule that opens the results; result lines
// and the closing dashed rule follow.
std::string SummaryHead(const std::string& session, int total, int succeeded, int failed) {
  return kEquals + "\n Parallel Execution Summary \xE2\x80\x94 " + session + "\n" + kEquals +
         "\n\n" +
         fmt::format("Total:     {}\nSucceeded: {}\nFailed:    {}\n\n", total, succeeded, failed) +
         "Results:\n" + kDashes + "\n";
}

class Logs : public testing::Test {
 protected:
  Logs() {
    // If creation fails, the failure is recorded here, because a constructor cannot use ASSERT.
    auto made = shell::NewLogger(tmp_.path());
    if (made.IsErr()) ADD_FAILURE() << made.Error()->Message();
    logger_ = std::move(made).Unwrap();
    const std::string prefix = logsDir_ + "/parallel-execution-";
    const std::string path = logger_->SessionLogFile();
    // The id is what lies between the path prefix and the four bytes of ".log".
    session_ = path.substr(prefix.size(), path.size() - prefix.size() - 4);
  }

  // Masks the clock so expectations can use the fixed "[HH:MM:SS]" stamp.
  std::string SessionLog() const { return MaskClock(Read(logger_->SessionLogFile())); }
  std::string IssueLogPath(int64_t number) const {
    // Issue 7 gives "issue-0007-<session>.log" in the logs directory.
    return fmt::format("{}/issue-{:04d}-{}.log", logsDir_, number, session_);
  }
  // Also checks that the summary lands at "summary-<session>.txt"; on failure it records the error
  // and returns an empty string.
  std::string Summary(const std::vector<core::ExecutionResult>& results) const {
    auto written = logger_->WriteSummary(results);
    if (written.IsErr()) {
      ADD_FAILURE() << written.Error()->Message();
      return "";
    }
    EXPECT_EQ(written.Unwrap(), logsDir_ + "/summary-" + session_ + ".txt");
    return Read(written.Unwrap());
  }

  TempDir tmp_;
  const std::string logsDir_ = tmp_ / "logs";
  // Points to a const Logger, so every logging call the tests make is a const member function.
  std::shared_ptr<const shell::Logger> logger_;
  std::string session_;
};

TEST_F(Logs, NewLoggerMakesTheLogsDirectoryAndNamesTheSessionLogAfterTheSession) {
  EXPECT_TRUE(tamsel::DirExists(logsDir_));
  // The session log is named "parallel-execution-<session>.log", and the id has eight digits, a
  // dash and six digits.
  EXPECT_EQ(logger_->SessionLogFile(), logsDir_ + "/parallel-execution-" + session_ + ".log");
  EXPECT_TRUE(Shaped(session_, "dddddddd-dddddd")) << session_;
  // Only the first append brings the session log into being.
  EXPECT_FALSE(Exists(logger_->SessionLogFile()));
}

TEST(LogClock, SessionIdAndTimeOfDayComeFromLocalTime) {
  const char* oldTz = std::getenv("TZ");
  const std::string saved = oldTz ? oldTz : "";
  // Fourteen hours east of UTC, so local and universal time differ by date and hour.
  ::setenv("TZ", "XYZ-14", 1);
  ::tzset();
  // Computes the expected local time without relying on how TZ is read: add fourteen hours to UTC
  // and format with gmtime_r.
  auto shifted = [](const char* format) {
    const std::time_t now = std::time(nullptr) + 14 * 3600;
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, format, &parts));
  };

  TempDir tmp;
  // Stamps taken before and after the logger's calls allow the clock to tick between them.
  const std::string idBefore = shifted("%Y%m%d-%H%M%S");
  const std::string dayBefore = shifted("%H:%M:%S");
  auto logger = shell::NewLogger(tmp.path());
  ASSERT_TRUE(logger.IsOk());
  logger.Unwrap()->LogIssueStart(Issue(1, "t"));
  const std::string idAfter = shifted("%Y%m%d-%H%M%S");
  const std::string dayAfter = shifted("%H:%M:%S");

  // Restores the original zone and reruns tzset so later tests see local time as before.
  if (oldTz) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();

  const std::string path = logger.Unwrap()->SessionLogFile();
  const std::string prefix = tmp.path() + "/logs/parallel-execution-";
  EXPECT_THAT(path, AnyOf(prefix + idBefore + ".log", prefix + idAfter + ".log"));
  EXPECT_THAT(Read(path), AnyOf("[" + dayBefore + "] START Issue #0001 - t\n",
                                "[" + dayAfter + "] START Issue #0001 - t\n"));
}

// Result lines carry the status and duration. A non-empty error follows on "  Error: " as it
// stands, then one newline, so an error already ending in "\n" leaves a blank line; an empty error
// adds nothing, and an error on a success is still written. Titles pass through unchanged,
// non-ASCII included.
TEST_F(Logs, SessionLogHoldsStartLinesAndResultsWithTheirWholeErrors) {
  logger_->LogIssueStart(Issue(7, "Añadir login #0003"));
  logger_->LogIssueResult(Outcome(Issue(7, "Añadir login #0003"), true, "1m30s", ""));
  logger_->LogIssueStart(Issue(12, "Fix parser"));
  logger_->LogIssueResult(Outcome(Issue(12, "Fix parser"), false, "45s", "first\nsecond\n"));
  logger_->LogIssueResult(Outcome(Issue(1234, "Timed out"), false, "30m0s", ""));
  logger_->LogIssueResult(Outcome(Issue(5, "Odd"), true, "2s", "warning kept"));

  EXPECT_EQ(SessionLog(),
            "[HH:MM:SS] START Issue #0007 - Añadir login #0003\n"
            "[HH:MM:SS] SUCCESS Issue #0007 - Añadir login #0003 (duration: 1m30s)\n"
            "[HH:MM:SS] START Issue #0012 - Fix parser\n"
            "[HH:MM:SS] FAILED Issue #0012 - Fix parser (duration: 45s)\n"
            "  Error: first\nsecond\n\n"
            "[HH:MM:SS] FAILED Issue #1234 - Timed out (duration: 30m0s)\n"
            "[HH:MM:SS] SUCCESS Issue #0005 - Odd (duration: 2s)\n"
            "  Error: warning kept\n");
}

// The per-issue file lists the title, status and duration, then "Error:" on its own line with the
// text and one more newline; numbers are padded to four digits (345 becomes 0345), and 4567
// already fills them.
TEST_F(Logs, PerIssueLogRecordsStatusDurationAndTheWholeError) {
  struct Case {
    const char* name;
    core::ExecutionResult result;
    const char* content;
  };
  const Case kCases[] = {
      {"success", Outcome(Issue(7, "Add login"), true, "1m30s", ""),
       "Issue #0007 - Add login\nStatus: SUCCESS\nDuration: 1m30s\n"},
      {"failure with a multi-line error",
       Outcome(Issue(12, "Fix parser"), false, "45s", "first\n  second\n"),
       "Issue #0012 - Fix parser\nStatus: FAILED\nDuration: 45s\nError:\nfirst\n  second\n\n"},
      {"failure without error text", Outcome(Issue(345, "Killed"), false, "30m0s", ""),
       "Issue #0345 - Killed\nStatus: FAILED\nDuration: 30m0s\n"},
      {"success that still carries an error", Outcome(Issue(4567, "Odd"), true, "2s", "note"),
       "Issue #4567 - Odd\nStatus: SUCCESS\nDuration: 2s\nError:\nnote\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    logger_->LogIssueResult(c.result);
    EXPECT_EQ(Read(IssueLogPath(c.result.Issue.Number)), c.content);
  }
}

// The issue file is rewritten whole by each result, while the session log and the summary keep
// both; the totals count results, not distinct issues, hence two in all.
TEST_F(Logs, SecondResultForAnIssueReplacesItsLogButEveryOtherRecordKeepsBoth) {
  const auto first = Outcome(Issue(7, "Add login"), false, "3s", "boom");
  const auto second = Outcome(Issue(7, "Add login"), true, "4s", "");
  logger_->LogIssueResult(first);
  logger_->LogIssueResult(second);

  EXPECT_EQ(Read(IssueLogPath(7)), "Issue #0007 - Add login\nStatus: SUCCESS\nDuration: 4s\n");
  EXPECT_EQ(SessionLog(),
            "[HH:MM:SS] FAILED Issue #0007 - Add login (duration: 3s)\n  Error: boom\n"
            "[HH:MM:SS] SUCCESS Issue #0007 - Add login (duration: 4s)\n");
  // "Add login" is nine code points, so 21 blanks pad it to thirty before the space and the
  // duration.
  EXPECT_EQ(Summary({first, second}), SummaryHead(session_, 2, 1, 1) + "  ✗ #0007 Add login" +
                                          std::string(21, ' ') + " 3s\n" + "    Error: boom\n" +
                                          "  ✓ #0007 Add login" + std::string(21, ' ') + " 4s\n" +
                                          kDashes + "\n");
}

// A success is marked ✓ and a failure ✗, and each failure's error follows on an indented "Error:"
// line as given. Padding counts code points: "Añadir login" is twelve code points across thirteen
// bytes, so it gets 18 blanks. An empty duration still leaves the separating space.
TEST_F(Logs, SummaryListsTotalsAndEveryResultInOrder) {
  const std::vector<core::ExecutionResult> results = {
      Outcome(Issue(7, "Añadir login"), true, "1m30s", ""),
      Outcome(Issue(12, "Fix parser"), false, "45s", "first\nsecond"),
      Outcome(Issue(3, "Never created"), false, "",
              "failed to create worktree for issue #0003: fatal: busy\n"),
  };

  std::string expected = kEquals + "\n";
  expected += " Parallel Execution Summary \xE2\x80\x94 " + session_ + "\n";
  expected += kEquals + "\n\n";
  expected += "Total:     3\nSucceeded: 1\nFailed:    2\n\nResults:\n";
  expected += kDashes + "\n";
  expected += "  ✓ #0007 Añadir login" + std::string(18, ' ') + " 1m30s\n";
  expected += "  ✗ #0012 Fix parser" + std::string(20, ' ') + " 45s\n";
  expected += "    Error: first\nsecond\n";
  expected += "  ✗ #0003 Never created" + std::string(17, ' ') + " \n";
  expected += "    Error: failed to create worktree for issue #0003: fatal: busy\n\n";
  expected += kDashes + "\n";
  EXPECT_EQ(Summary(results), expected);
}

TEST_F(Logs, EmptyResultListGivesZeroTotalsAndBareRules) {
  // With no results the header runs straight into the closing rule.
  EXPECT_EQ(Summary({}), SummaryHead(session_, 0, 0, 0) + kDashes + "\n");
}

TEST_F(Logs, SummaryPadsTitlesToThirtyCodePointsAndNeverCutsThem) {
  struct Case {
    const char* name;
    std::string title;
    size_t blanks;
  };
  const Case kCases[] = {
      {"nine ASCII letters", "Add login", 21},
      {"two-byte letters count once", "Añadir ñandú", 18},
      {"wide letters count once, not twice", "漢字", 28},
      {"each invalid byte counts once",
       "\xFF\xFE"
       "ab",
       26},
      {"exactly thirty", std::string(30, 't'), 0},
      {"forty written whole", std::string(40, 'f'), 0},
      {"empty", "", 30},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto lines = Lines(Summary({Outcome(Issue(1, c.title), true, "5s", "")}));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[10], "  ✓ #0001 " + c.title + std::string(c.blanks, ' ') + " 5s");
  }
}

// truncate works on bytes: up to 80 bytes stay whole, and longer text keeps its first 77 bytes
// plus "...", 80 in all. With 76 'a's, "é" takes bytes 76 and 77, so only its first byte survives
// the cut. The per-issue log still gets the whole error.
TEST_F(Logs, SummaryCutsErrorsPast80BytesWhileOtherLogsKeepThemWhole) {
  struct Case {
    const char* name;
    std::string error;
    std::string shown;
  };
  const std::string a76(76, 'a');
  const Case kCases[] = {
      {"80 bytes stay whole", std::string(80, 'e'), std::string(80, 'e')},
      {"81 bytes lose their tail", std::string(81, 'e'), std::string(77, 'e') + "..."},
      {"a character across the cut keeps its first byte", a76 + "é" + "bbb", a76 + "\xC3" + "..."},
      {"line breaks count as bytes", "one\ntwo", "one\ntwo"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto result = Outcome(Issue(2, "T"), false, "1s", c.error);
    const std::string summary = Summary({result});
    EXPECT_NE(summary.find("\n    Error: " + c.shown + "\n" + kDashes), std::string::npos)
        << summary;
    EXPECT_EQ(shell::truncate(c.error), c.shown);

    logger_->LogIssueResult(result);
    EXPECT_EQ(Read(IssueLogPath(2)),
              "Issue #0002 - T\nStatus: FAILED\nDuration: 1s\nError:\n" + c.error + "\n");
  }
}

// A file sits where the directory belongs, so making it fails, and NewLogger returns MkdirAll's
// error word for word.
TEST(LoggerCreation, FileInPlaceOfTheLogsDirectoryFailsWithTheDirectoryError) {
  TempDir tmp;
  Write(tmp / "logs", "in the way\n");

  auto logger = shell::NewLogger(tmp.path());

  ASSERT_TRUE(logger.IsErr());
  EXPECT_THAT(logger.Error()->Message(), StartsWith("creating directory " + tmp / "logs" + ": "));
  EXPECT_EQ(logger.Error()->Message(), tamsel::MkdirAll(tmp / "logs").Error()->Message());
}

TEST_F(Logs, UnwritableLogsDirectoryFailsOnlyTheSummary) {
  // The directory is removed after the logger was made; the logging calls below are not checked,
  // and they must not recreate it.
  fs::remove_all(logsDir_);

  logger_->LogIssueStart(Issue(7, "Add login"));
  logger_->LogIssueResult(Outcome(Issue(7, "Add login"), false, "1s", "boom"));
  auto written = logger_->WriteSummary({});

  EXPECT_FALSE(Exists(logsDir_));
  ASSERT_TRUE(written.IsErr());
  const std::string path = logsDir_ + "/summary-" + session_ + ".txt";
  EXPECT_THAT(written.Error()->Message(), StartsWith("writing file " + path + ": "));
  // Only WriteSummary reports the loss, with the same error WriteString gives for that path.
  EXPECT_EQ(written.Error()->Message(), tamsel::WriteString(path, "").Error()->Message());
}

// Sixteen threads each log 25 start lines and 25 twenty-line failures for their own issue number.
// The session log is then read as a run of whole expected entries, so any split or mixed entry
// leaves an offset where nothing matches.
TEST_F(Logs, ConcurrentWorkersNeverSplitOrMixTheirEntries) {
  constexpr int kWorkers = 16;
  constexpr int kRounds = 25;
  auto error = [](int w) {
    std::string text;
    for (int line = 0; line < 20; ++line)
      text += fmt::format("worker {} line {} {}\n", w, line, std::string(40, 'x'));
    return text;
  };
  auto title = [](int w) { return fmt::format("Worker {}", w); };

  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    threads.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) {
        logger_->LogIssueStart(Issue(w + 1, title(w)));
        logger_->LogIssueResult(Outcome(Issue(w + 1, title(w)), false, "1s", error(w)));
      }
    });
  }
  for (auto& t : threads) t.join();

  std::map<std::string, int> expected;
  for (int w = 0; w < kWorkers; ++w) {
    expected[fmt::format("[HH:MM:SS] START Issue #{:04d} - {}\n", w + 1, title(w))] = kRounds;
    expected[fmt::format("[HH:MM:SS] FAILED Issue #{:04d} - {} (duration: 1s)\n  Error: {}\n",
                         w + 1, title(w), error(w))] = kRounds;
  }
  const std::string log = SessionLog();
  std::map<std::string, int> seen;
  size_t at = 0;
  while (at < log.size()) {
    bool matched = false;
    for (const auto& [entry, count] : expected) {
      // No expected entry is a prefix of another ("Worker 1\n" and "Worker 10\n" differ at the
      // newline), so at most one entry can match at each offset.
      if (log.compare(at, entry.size(), entry) == 0) {
        ++seen[entry];
        at += entry.size();
        matched = true;
        break;
      }
    }
    ASSERT_TRUE(matched) << "broken entry at byte " << at << ": " << log.substr(at, 200);
  }
  EXPECT_EQ(seen, expected);
  // Each worker has its own issue number, so each per-issue file must hold that worker's single
  // record.
  for (int w = 0; w < kWorkers; ++w) {
    EXPECT_EQ(Read(IssueLogPath(w + 1)),
              fmt::format("Issue #{:04d} - {}\nStatus: FAILED\nDuration: 1s\nError:\n{}\n", w + 1,
                          title(w), error(w)));
  }
}

TEST_F(Logs, WorkersOnOneIssueNumberLeaveOneWholeRecord) {
  // Titles of very different lengths, so a short record written over a long one would show.
  constexpr int kWorkers = 24;
  constexpr int kRounds = 20;
  // Title lengths run from 1 to 300 bytes; even workers succeed, and every third worker has an
  // error of 7w bytes, empty for worker 0, which then gets no Error section.
  auto result = [](int w) {
    return Outcome(Issue(7, std::string(1 + w * 13, 'x')), w % 2 == 0, "0s",
                   w % 3 == 0 ? std::string(w * 7, 'e') : "");
  };
  std::vector<std::string> records;
  for (int w = 0; w < kWorkers; ++w) {
    const auto r = result(w);
    std::string record = fmt::format("Issue #0007 - {}\nStatus: {}\nDuration: 0s\n", r.Issue.Title,
                                     r.Success ? "SUCCESS" : "FAILED");
    if (!r.Error.empty()) record += "Error:\n" + r.Error + "\n";
    records.push_back(std::move(record));
  }

  for (int round = 0; round < kRounds; ++round) {
    // The latch holds every thread until all have arrived, so the writes to the one file overlap
    // as much as possible.
    std::latch start(kWorkers);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
      threads.emplace_back([&, w] {
        start.arrive_and_wait();
        logger_->LogIssueResult(result(w));
      });
    }
    for (auto& t : threads) t.join();

    const std::string log = Read(IssueLogPath(7));
    // The file must equal exactly one worker's record, so no shorter record was written over part
    // of a longer one.
    ASSERT_NE(std::find(records.begin(), records.end(), log), records.end())
        << "round " << round << " left a mixed record:\n"
        << log;
  }
}

}  // namespace

/*
 * Writes this run's logs under <root>/logs: a session log that grows by one entry per event, one
 * record file per issue, and a closing summary. All of them are named with the session ID, taken
 * from local time to the second. NewLogger creates the directory and the shared const Logger.
 * Parallel workers call LogIssueStart and LogIssueResult on it at the same time, and WriteSummary
 * is called once after all groups. Two loggers made within the same second share file names.
 */
#include "shell/logger.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <ctime>

#include "tamsel/shell/file.hpp"

namespace shell {

namespace {

constexpr size_t kTitleField = 30;
constexpr size_t kErrorLimit = 80;
constexpr std::string_view kEllipsis = "...";

// strftime returns 0 when the text does not fit in 32 bytes, giving an empty string; the formats
// used here produce 8 and 15 characters.
std::string localTime(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // localtime_r fills parts, so workers formatting times at the same moment share no static
  // buffer.
  localtime_r(&now, &parts);
  char text[32];
  const size_t n = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, n);
}

std::string timeOfDay() { return localTime("%H:%M:%S"); }

std::string statusWord(const core::ExecutionResult& result) {
  return result.Success ? "SUCCESS" : "FAILED";
}

// Each byte outside a valid UTF-8 sequence counts as one, so no byte is lost to the count.
size_t codePoints(std::string_view text) {
  size_t count = 0;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    // Example: "é" is two bytes and counts as 1; a lone 0xff byte fails to decode, counts as 1 and
    // advances one byte.
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    const utf8proc_ssize_t step = n > 0 ? n : 1;
    p += step;
    left -= step;
    ++count;
  }
  return count;
}

// Padding by code points, not by display columns: a title is never cut.
std::string padTitle(std::string_view title) {
  std::string padded(title);
  const size_t n = codePoints(title);
  // A title of 3 code points gets 27 spaces; one of 30 or more is left as it is.
  if (n < kTitleField) padded.append(kTitleField - n, ' ');
  return padded;
}

}  // namespace

// Errors over 80 bytes keep their first 77 bytes plus "...", so a 100-byte error comes out at
// exactly 80 bytes.
std::string truncate(std::string_view text) {
  if (text.size() <= kErrorLimit) return std::string(text);
  // A byte cut: a multi-byte character may be split, which the summary accepts.
  std::string cut(text.substr(0, kErrorLimit - kEllipsis.size()));
  cut.append(kEllipsis);
  return cut;
}

tamsel::Result<std::shared_ptr<const Logger>> NewLogger(const std::string& root) {
  std::string sessionID = localTime("%Y%m%d-%H%M%S");
  std::string logsDir = root + "/logs";
  auto made = tamsel::MkdirAll(logsDir);
  if (made.IsErr()) return *made.Error();
  // The Logger is const and shared, and the only lock here guards the per-issue file write.
  return tamsel::Ok(std::make_shared<const Logger>(std::move(logsDir), std::move(sessionID)));
}

std::string Logger::SessionLogFile() const {
  return fmt::format("{}/parallel-execution-{}.log", logsDir, sessionID);
}

// Append errors are dropped, so a failing log never stops a run.
void Logger::appendToSession(std::string_view text) const {
  (void)tamsel::AppendFile(SessionLogFile(), text);
}

void Logger::LogIssueStart(const core::Issue& issue) const {
  appendToSession(
      fmt::format("[{}] START Issue #{:04d} - {}\n", timeOfDay(), issue.Number, issue.Title));
}

void Logger::LogIssueResult(const core::ExecutionResult& result) const {
  const std::string status = statusWord(result);
  const core::Issue& issue = result.Issue;

  // One append for the line and its error lines, so parallel workers cannot split them.
  std::string entry = fmt::format("[{}] {} Issue #{:04d} - {} (duration: {})", timeOfDay(), status,
                                  issue.Number, issue.Title, result.Duration);
  if (!result.Error.empty()) entry.append("\n  Error: ").append(result.Error);
  entry.append("\n");
  appendToSession(entry);

  // The per-issue record is written whole, replacing any earlier file for the same issue in this
  // session.
  std::string record = fmt::format("Issue #{:04d} - {}\nStatus: {}\nDuration: {}\n", issue.Number,
                                   issue.Title, status, result.Duration);
  if (!result.Error.empty()) record.append("Error:\n").append(result.Error).append("\n");
  const std::string path = fmt::format("{}/issue-{:04d}-{}.log", logsDir, issue.Number, sessionID);
  // issueLogWrite is held only for this one write.
  const std::lock_guard<std::mutex> turn(issueLogWrite);
  (void)tamsel::WriteString(path, record);
}

tamsel::Result<std::string> Logger::WriteSummary(
    const std::vector<core::ExecutionResult>& results) const {
  const std::string path = fmt::format("{}/summary-{}.txt", logsDir, sessionID);
  const std::string equals(60, '=');
  const std::string dashes(60, '-');

  size_t succeeded = 0;
  // Failed is derived below as the total minus these successes.
  for (const auto& r : results) succeeded += r.Success ? 1 : 0;

  std::string text;
  text += equals + "\n";
  text += fmt::format(" Parallel Execution Summary — {}\n", sessionID);
  text += equals + "\n\n";
  text += fmt::format("Total:     {}\n", results.size());
  text += fmt::format("Succeeded: {}\n", succeeded);
  text += fmt::format("Failed:    {}\n\n", results.size() - succeeded);
  text += "Results:\n";
  text += dashes + "\n";
  for (const auto& r : results) {
    text += fmt::format("  {} #{:04d} {} {}\n", r.Success ? "✓" : "✗", r.Issue.Number,
                        padTitle(r.Issue.Title), r.Duration);
    if (!r.Error.empty()) text += fmt::format("    Error: {}\n", truncate(r.Error));
  }
  text += dashes + "\n";

  // On a write error no path is returned, and the caller then shows no Summary line.
  auto written = tamsel::WriteString(path, text);
  if (written.IsErr()) return *written.Error();
  return tamsel::Ok(path);
}

}  // namespace shell

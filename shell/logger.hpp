// The run's written record in <root>/logs: the session log, one log per issue and the summary,
// all named by the session id. Worker threads share it: each session-log text is one append, and
// the per-issue writes take turns, since workers that share an issue number share its log.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "tamsel/core/result.hpp"

namespace shell {

class Logger {
 public:
  Logger(std::string logsDir, std::string sessionID)
      : logsDir(std::move(logsDir)), sessionID(std::move(sessionID)) {}

  std::string SessionLogFile() const;

  // Best effort: write failures are dropped.
  void LogIssueStart(const core::Issue& issue) const;
  void LogIssueResult(const core::ExecutionResult& result) const;

  // Gives the summary file's path.
  tamsel::Result<std::string> WriteSummary(const std::vector<core::ExecutionResult>& results) const;

 private:
  void appendToSession(std::string_view text) const;

  const std::string logsDir;
  const std::string sessionID;
  // A truncate-then-write that overlaps another leaves the longer record's tail behind.
  mutable std::mutex issueLogWrite;
};

// Makes <root>/logs and fixes the session id from the local time (YYYYMMDD-HHMMSS).
tamsel::Result<std::shared_ptr<const Logger>> NewLogger(const std::string& root);

// At most 80 bytes: the first 77 and "..." when longer.
std::string truncate(std::string_view text);

}  // namespace shell

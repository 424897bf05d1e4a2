// The run's written record in <root>/logs: the session log, one log per issue and the summary,
// all named by the session id. Read-only after NewLogger, so worker threads share it freely;
// each session-log text is one append.
#pragma once

#include <memory>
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
};

// Makes <root>/logs and fixes the session id from the local time (YYYYMMDD-HHMMSS).
tamsel::Result<std::shared_ptr<const Logger>> NewLogger(const std::string& root);

// At most 80 bytes: the first 77 and "..." when longer.
std::string truncate(std::string_view text);

}  // namespace shell

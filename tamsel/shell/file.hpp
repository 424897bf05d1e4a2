// Whole-file operations. Each call opens, uses and closes what it needs; nothing is cached.
// Failures name the step and the path exactly as given, and keep the system's error as cause.
// New files get mode 0644 and new directories 0755, both before the umask.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamsel/core/result.hpp"

namespace tamsel {

// Owns one descriptor and closes it on every way out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  // Closes the one held, if any, and takes `fd`; close errors are dropped.
  void Reset(int fd = -1);
  // Closes now and gives close's result, for a caller that must know the bytes reached the file.
  int Close();

 private:
  int fd_;
};

// The system's error for a failed step on a subject: "<step> <subject>: <strerror>".
Error SystemError(std::string_view step, std::string_view subject, int errnum);

Result<std::string> ReadFile(const std::string& path);
Result<std::string> ReadString(const std::string& path);

// Creates or truncates `path`; missing parents are not created.
Result<Unit> WriteFile(const std::string& path, std::string_view bytes);
Result<Unit> WriteString(const std::string& path, std::string_view text);

// Appends `bytes` with a single write, so appends from several threads never interleave.
Result<Unit> AppendFile(const std::string& path, std::string_view bytes);

// True only for a directory (links followed); every failure reads as false.
bool DirExists(const std::string& path);

Result<Unit> MkdirAll(const std::string& path);

// The entry names, "." and ".." excluded, sorted byte by byte.
Result<std::vector<std::string>> ListDir(const std::string& path);

}  // namespace tamsel

// Console output: the four tagged printers and plain writes. Every line is formatted whole and
// handed to the stream in one write, so lines from worker threads never mix within a line.
// Colour codes are always written, whatever the streams lead to.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace color {
inline constexpr std::string_view kBlue = "\033[0;34m";
inline constexpr std::string_view kGreen = "\033[0;32m";
inline constexpr std::string_view kYellow = "\033[1;33m";
inline constexpr std::string_view kRed = "\033[0;31m";
inline constexpr std::string_view kCyan = "\033[0;36m";
inline constexpr std::string_view kReset = "\033[0m";
}  // namespace color

// Writes `text` to standard output (fd 1) or standard error (fd 2) in one write.
void Emit(int fd, std::string_view text);

// "<colour><tag><reset> <message>\n" in one write.
std::string TaggedLine(std::string_view colour, std::string_view tag, std::string_view message);

template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
  Emit(1, TaggedLine(color::kBlue, "[INFO]", fmt::format(format, std::forward<Args>(args)...)));
}

template <typename... Args>
void ok(fmt::format_string<Args...> format, Args&&... args) {
  Emit(1, TaggedLine(color::kGreen, "[OK]", fmt::format(format, std::forward<Args>(args)...)));
}

template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
  Emit(1, TaggedLine(color::kYellow, "[WARN]", fmt::format(format, std::forward<Args>(args)...)));
}

// Prints to standard error and ends the process with status 1. Main thread only.
[[noreturn]] void Fatal(std::string_view message);

template <typename... Args>
[[noreturn]] void fatal(fmt::format_string<Args...> format, Args&&... args) {
  Fatal(fmt::format(format, std::forward<Args>(args)...));
}

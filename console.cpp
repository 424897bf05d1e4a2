#include "console.hpp"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>

void Emit(int fd, std::string_view text) {
  // One write in all but the rarest case; a short write is finished rather than lost.
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a line that cannot be written is lost; the run goes on
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::string TaggedLine(std::string_view colour, std::string_view tag, std::string_view message) {
  std::string line;
  line.reserve(colour.size() + tag.size() + color::kReset.size() + message.size() + 2);
  line.append(colour).append(tag).append(color::kReset).append(" ").append(message).append("\n");
  return line;
}

void Fatal(std::string_view message) {
  Emit(2, TaggedLine(color::kRed, "[ERROR]", message));
  std::exit(1);
}

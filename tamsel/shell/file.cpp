/*
 * Implements the whole-file helpers over raw POSIX calls. Each function opens a descriptor into an
 * Fd, which closes it on every return, does its work, and turns any errno into an Error through
 * SystemError, wrapped with a message naming the operation and the path. Writes go through
 * writeAll, so short and interrupted writes are resumed. MkdirAll walks up through parentOf and
 * creates directories from the top down. No state is kept between calls.
 */
#include "tamsel/shell/file.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace tamsel {

// Closing before taking the new descriptor keeps exactly one owned at a time; a negative fd_ means
// none is held, so Reset() on an empty Fd closes nothing.
void Fd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Release sets fd_ to -1 first, so the destructor never closes this descriptor a second time,
// whatever close returns.
int Fd::Close() { return ::close(Release()); }

// With step "open", subject "/tmp/x" and ENOENT the message is "open /tmp/x: <strerror text>"; no
// cause is attached, and callers wrap it with their own context.
Error SystemError(std::string_view step, std::string_view subject, int errnum) {
  std::string message;
  message.append(step).append(" ").append(subject).append(": ").append(::strerror(errnum));
  return Error(std::move(message));
}

namespace {

constexpr mode_t kFileMode = 0644;
constexpr mode_t kDirMode = 0755;

// Writes everything, resuming after short writes; gives 0 or an errno.
int writeAll(int fd, std::string_view bytes) {
  // A write may accept fewer bytes than asked, so the written prefix is dropped and the rest
  // retried; EINTR repeats the same call, and any other failure returns its errno.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Trailing slashes are skipped before finding the last separator, and the slashes before it are
// trimmed too: "a/b/" gives "a", "a//b" gives "a", "/a" gives "/", and both "a" and "/" give ""
// (no parent).
std::string parentOf(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "";
  size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return "";
  size_t parent_end = path.find_last_not_of('/', slash);
  return parent_end == std::string::npos ? "/" : path.substr(0, parent_end + 1);
}

// MkdirAll's walk: gives an error naming the step and the directory that failed.
std::optional<Error> makeDirs(const std::string& path) {
  struct stat st;
  // An existing path ends the walk: a directory is success, and anything else fails with ENOTDIR
  // for that path even though stat itself succeeded.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return SystemError("mkdir", path, ENOTDIR);
  }
  // Parents are made first by recursion, so the walk climbs to an existing ancestor and creates on
  // the way back down; an empty parent stops the climb.
  std::string parent = parentOf(path);
  if (!parent.empty()) {
    if (auto err = makeDirs(parent)) return err;
  }
  if (::mkdir(path.c_str(), kDirMode) != 0) {
    // errno is saved before the second stat, which could overwrite it.
    int errnum = errno;
    // Someone else may have made it meanwhile.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return SystemError("mkdir", path, errnum);
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  // fail reads errno when it is called, so it has to run straight after the failing call.
  auto fail = [&](std::string_view step) {
    return Wrap("reading file " + path, SystemError(step, path, errno));
  };
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail("open");
  // Most files here are small: copying their bytes once costs less than asking for their
  // size. Only a file that fills the first buffer is sized, so it is not copied as it grows.
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("read");
    }
    // A read of 0 is end of file; an empty file gives an empty string as a success.
    if (n == 0) break;
    struct stat st;
    // Only a first chunk that fills the buffer triggers fstat, so files under 64 KiB are never
    // sized; only regular files have their size trusted for the reservation.
    if (data.empty() && n == sizeof buf && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
      data.reserve(static_cast<size_t>(st.st_size));
    }
    data.append(buf, static_cast<size_t>(n));
  }
  return Ok(std::move(data));
}

Result<std::string> ReadString(const std::string& path) {
  // The bytes pass through unchanged; a failure keeps ReadFile's error.
  return Map(ReadFile(path), [](std::string&& bytes) { return std::move(bytes); });
}

Result<Unit> WriteFile(const std::string& path, std::string_view bytes) {
  auto fail = [&](std::string_view step, int errnum) {
    return Wrap("writing file " + path, SystemError(step, path, errnum));
  };
  // O_TRUNC empties an existing file at open, before any byte of the new content is written.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode));
  if (fd.get() < 0) return fail("open", errno);
  if (int errnum = writeAll(fd.get(), bytes)) return fail("write", errnum);
  // The close is made by hand so that its error fails the call; on the earlier returns the Fd
  // destructor closes and drops any close error.
  if (fd.Close() != 0) return fail("close", errno);
  return Ok();
}

Result<Unit> WriteString(const std::string& path, std::string_view text) {
  return WriteFile(path, text);
}

Result<Unit> AppendFile(const std::string& path, std::string_view bytes) {
  // O_APPEND places every write at the current end of the file, even with other writers.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kFileMode));
  if (fd.get() < 0) return Wrap("opening file " + path, SystemError("open", path, errno));
  // One write places the whole text at the end, so concurrent appends never interleave.
  if (int errnum = writeAll(fd.get(), bytes)) {
    return Wrap("appending to file " + path, SystemError("write", path, errnum));
  }
  return Ok();
}

bool DirExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<Unit> MkdirAll(const std::string& path) {
  // makeDirs names the directory that actually failed and the wrap adds the one asked for, e.g.
  // "creating directory a/b/c: mkdir a/b: <strerror>".
  if (auto err = makeDirs(path)) return Wrap("creating directory " + path, std::move(*err));
  return Ok();
}

Result<std::vector<std::string>> ListDir(const std::string& path) {
  auto fail = [&](std::string_view step, int errnum) {
    return Wrap("listing directory " + path, SystemError(step, path, errnum));
  };
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return fail("open", errno);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; clearing errno first lets a non-zero
    // errno alone mark the failure.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // No guard owns the DIR*, so it is closed by hand on this early return.
      if (int errnum = errno) {
        ::closedir(dir);
        return fail("readdirent", errnum);
      }
      break;
    }
    // Entries arrive in no set order; "." and ".." are skipped, and the list is sorted at the end.
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
  return Ok(std::move(names));
}

}  // namespace tamsel

/*
 * Runs a program in three stages. RunWithContext resolves the name with lookPath, makes two
 * close-on-exec pipes and starts the program with posix_spawn. It then hands the pid and the pipe
 * read ends to a Child, whose Wait loop polls the pipes, and a process descriptor where one
 * exists, until the program is reaped and its output ends or the deadline passes. Context holds
 * only an absolute steady-clock deadline, and WithTimeout never lets a child outlast its parent.
 * Child's destructor kills and reaps whatever Wait did not reap.
 */
#include "tamsel/shell/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "tamsel/shell/file.hpp"

// The calling process's environment is passed as it is to every started program.
extern char** environ;

namespace tamsel {

// Saturates instead of overflowing: a limit larger than the room left before the clock's maximum
// gives the maximum. A limit of zero or less leaves the deadline at now, so Done() is true at
// once. With a parent deadline of now+5s and a limit of 30s, the result keeps now+5s.
Context Context::WithTimeout(std::chrono::nanoseconds limit) const {
  const Clock::time_point now = Clock::now();
  Clock::time_point deadline = now;
  if (limit > std::chrono::nanoseconds::zero()) {
    const auto room = Clock::time_point::max() - now;
    deadline = limit >= room ? Clock::time_point::max()
                             : now + std::chrono::duration_cast<Clock::duration>(limit);
  }
  if (deadline_ && *deadline_ < deadline) deadline = *deadline_;
  return Context(deadline);
}

namespace {

Error commandError(Error cause) { return Wrap("executing command", std::move(cause)); }

// The mode bits give a quick refusal of directories and files with no x bit; faccessat with
// AT_EACCESS then checks the effective ids, since the bit found may belong to another user.
bool isExecutable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0 &&
         ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// The search-path lookup. A match under a relative entry (an empty entry means ".") is refused,
// so a directory the user happens to stand in can never supply the program.
Result<std::string> lookPath(const std::string& name) {
  // A name with a slash is used as a path, relative or not, without a check; a bad one only fails
  // when posix_spawn runs it.
  if (name.find('/') != std::string::npos) return Ok(name);
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "";
  for (;;) {
    // With no colon left, substr(0, npos) takes the whole rest as the last entry, so "a::b" yields
    // "a", "" (read as ".") and "b"; an unset PATH is one empty entry.
    size_t colon = path.find(':');
    std::string_view entry = path.substr(0, colon);
    std::string dir(entry.empty() ? std::string_view(".") : entry);
    std::string candidate = dir + "/" + name;
    if (isExecutable(candidate)) {
      // dir holds at least one character here, because an empty entry became ".".
      if (dir[0] != '/') {
        return Error("exec: \"" + name +
                     "\": cannot run executable found relative to current directory");
      }
      return Ok(std::move(candidate));
    }
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return Error("exec: \"" + name + "\": executable file not found in $PATH");
}

// A started program and the read ends of its two output pipes.
class Child {
 public:
  // When pidfd_open fails it returns -1, and Kill and Wait fall back to kill(2) and to polling
  // waitpid.
  Child(pid_t pid, int out, int err)
      : pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
    // The Fds take over the read ends; index 0 is stdout and index 1 is stderr, which is how Wait
    // reads them back.
    streams_[0].fd.Reset(out);
    streams_[1].fd.Reset(err);
  }
  // Never leaves a zombie behind, whatever way the call takes out.
  ~Child() {
    if (!reaped_) {
      Kill();
      // SIGKILL cannot be caught, so the blocking reap after it ends.
      Reap(0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  Result<CmdResult> Wait(const Context& context);

 private:
  struct Stream {
    Fd fd;
    std::string data;
    bool open() const { return fd.get() >= 0; }
  };

  // The process descriptor cannot hit a recycled pid, unlike kill(2).
  void Kill() {
    if (pidfd_.get() >= 0) {
      ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
    } else {
      ::kill(pid_, SIGKILL);
    }
  }
  // Reads what the stream holds now, in at most `reads` reads; gives 0 or an errno.
  int Drain(Stream& s, int reads);
  bool Reap(int flags);

  pid_t pid_;
  Fd pidfd_;
  Stream streams_[2];
  bool reaped_ = false;
  int status_ = 0;
};

// Bounded by the number of reads, not bytes: at most reads × 64 KiB is taken per call, so a
// program that writes without pause cannot hold the caller. End of file closes the stream, and
// EAGAIN on the non-blocking pipe only means that nothing is there now.
int Child::Drain(Stream& s, int reads) {
  char buf[65536];
  while (reads > 0) {
    ssize_t n = ::read(s.fd.get(), buf, sizeof buf);
    if (n > 0) {
      s.data.append(buf, static_cast<size_t>(n));
      --reads;
    } else if (n == 0) {
      s.fd.Reset();
      return 0;
    } else if (errno != EINTR) {
      return errno == EAGAIN ? 0 : errno;
    }
  }
  return 0;
}

// With WNOHANG, waitpid gives 0 while the program runs, which reads as false; EINTR retries. A
// reaped program's raw status is kept for the exit code.
bool Child::Reap(int flags) {
  int status;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, flags)) < 0 && errno == EINTR) {
  }
  if (r != pid_) return false;
  reaped_ = true;
  status_ = status;
  return true;
}

Result<CmdResult> Child::Wait(const Context& context) {
  using Clock = Context::Clock;
  // Each pass reaps when there is no descriptor, kills once past the deadline, stops once the
  // program is reaped and its pipes are closed (or the deadline has passed), and otherwise polls.
  const std::optional<Clock::time_point> deadline = context.Deadline();
  bool killed = false;
  for (;;) {
    // Without a process descriptor the only way to notice the end is to ask now and then.
    if (!reaped_ && pidfd_.get() < 0) Reap(WNOHANG);
    const Clock::time_point now = Clock::now();
    const bool expired = deadline && now >= *deadline;
    if (expired && !reaped_ && !killed) {
      Kill();
      killed = true;
    }
    const bool streams_open = streams_[0].open() || streams_[1].open();
    if (reaped_ && (!streams_open || expired)) {
      // Past the deadline, output held open by the program's own children is not waited for:
      // what the pipes hold now is taken (a bounded amount, as a child may write on) and the
      // rest is left.
      for (Stream& s : streams_) {
        if (!s.open()) continue;
        if (int errnum = Drain(s, 16)) return commandError(SystemError("read", "pipe", errnum));
        s.fd.Reset();
      }
      break;
    }

    // At most three slots: two pipes and the process descriptor. owners maps a slot back to its
    // stream, and the descriptor's slot keeps a null owner.
    pollfd fds[3];
    Stream* owners[3] = {};
    nfds_t n = 0;
    for (Stream& s : streams_) {
      if (!s.open()) continue;
      owners[n] = &s;
      fds[n++] = {s.fd.get(), POLLIN, 0};
    }
    const bool watch_pid = !reaped_ && pidfd_.get() >= 0;
    if (watch_pid) fds[n++] = {pidfd_.get(), POLLIN, 0};

    // With no deadline poll waits without limit. Otherwise it waits for the time left, rounded up
    // to whole milliseconds so it cannot wake just short of the deadline and spin, and capped at
    // 1,000,000 ms to fit an int. Once expired the program is already killed, so the wait is
    // unlimited again.
    int timeout = -1;
    if (deadline && !expired) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
      timeout = left > 1'000'000 ? 1'000'000 : static_cast<int>(left);
    }
    // Without a descriptor the end is only noticed by the WNOHANG reap at the loop top, so poll
    // wakes at least every 10 ms while the program runs.
    if (!reaped_ && pidfd_.get() < 0 && (timeout < 0 || timeout > 10)) timeout = 10;

    int ready = ::poll(fds, n, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return commandError(SystemError("poll", "pipes", errno));
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      // A readable process descriptor means the program has ended, so the blocking reap returns at
      // once.
      if (owners[i] == nullptr) {
        Reap(0);
      } else if (int errnum = Drain(*owners[i], 1)) {
        return commandError(SystemError("read", "pipe", errnum));
      }
    }
  }

  CmdResult result;
  result.Stdout = std::move(streams_[0].data);
  result.Stderr = std::move(streams_[1].data);
  // A signal, including the SIGKILL sent at the deadline, gives -1, so a timed-out program comes
  // back as an unsuccessful CmdResult rather than a failed Result.
  result.ExitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  return Ok(std::move(result));
}

}  // namespace

Result<CmdResult> Run(const std::string& name, const std::vector<std::string>& args) {
  return RunWithTimeout(name, kDefaultCommandLimit, args);
}

Result<CmdResult> RunWithTimeout(const std::string& name, std::chrono::nanoseconds limit,
                                 const std::vector<std::string>& args) {
  return RunWithContext(Context::Background().WithTimeout(limit), name, args);
}

Result<CmdResult> RunWithContext(const Context& context, const std::string& name,
                                 const std::vector<std::string>& args) {
  Result<std::string> path = lookPath(name);
  if (path.IsErr()) return commandError(*path.Error());
  // Checked before any pipe or process is made, so an expired context starts nothing.
  if (context.Done()) return commandError(Error("context deadline exceeded"));

  int out[2], err[2];
  // Close-on-exec keeps these ends out of any other program started meanwhile; the dup2 copies at
  // 1 and 2 do not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return commandError(SystemError("pipe", name, errno));
  Fd out_r(out[0]), out_w(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) return commandError(SystemError("pipe", name, errno));
  // Only the read ends are non-blocking, which lets Drain stop at EAGAIN; the program's write ends
  // stay blocking.
  Fd err_r(err[0]), err_w(err[1]);
  ::fcntl(out_r.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(err_r.get(), F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdin is /dev/null, so a program that reads input sees end of file at once instead of sharing
  // the caller's.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);
  // Every other descriptor is closed in the program, including the original pipe ends.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The program starts with no signal blocked and SIGPIPE at its default action, whatever the
  // caller has set, so a write to a closed pipe ends it as usual.
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attr, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &signals);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  // argv[0] is the name as given, not the resolved path.
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid;
  const std::string& program = path.Unwrap();
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must close right after the spawn; while any writer stays open, the
  // pipes never report end of file.
  out_w.Reset();
  err_w.Reset();
  // posix_spawn returns its error number directly rather than setting errno.
  if (rc != 0) return commandError(SystemError("start", program, rc));

  // From here on the Child owns the read ends, and its destructor reaps the program on any return.
  Child child(pid, out_r.Release(), err_r.Release());
  return child.Wait(context);
}

}  // namespace tamsel

/*
 * Test helpers for files, shell snippets and processes, each reporting trouble through gtest
 * failures rather than return codes. TempDir owns a unique directory from mkdtemp and deletes the
 * whole tree on destruction. Write, Read and Exists wrap file access. Sh and RunTool both go
 * through tamsel::RunWithTimeout: Sh runs a bash snippet inside a directory, and RunTool starts
 * the binary named by PARALLEL_EXEC_BINARY through env with a chosen directory, PATH and extra
 * variables. ScopedPath changes PATH for the whole process, so it affects every thread until it is
 * destroyed.
 */
#include "tests/support/support.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tamsel/shell/process.hpp"

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable buffer such
  // as tmpl.data().
  std::string tmpl = (fs::temp_directory_path() / "pe-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  if (made == nullptr) {
    // A constructor cannot report failure and ADD_FAILURE does not stop the test, so aborting
    // keeps the test from running against an empty path.
    ADD_FAILURE() << "mkdtemp failed";
    std::abort();
  }
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable again, whatever a test did to the modes.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory() && !it->is_symlink()) ::chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(path_, ec);
}

// Plain concatenation with no normalisation, so tmp / "a/../b" keeps its dots in the result.
std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void Write(const std::string& path, std::string_view content) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  // ASSERT_TRUE in a void helper only returns from Write; the calling test carries on unless it
  // checks HasFatalFailure.
  ASSERT_TRUE(f.good()) << "writing " << path;
}

std::string Read(const std::string& path) {
  // If the file cannot be opened the failure is recorded and the copy yields nothing, so the
  // caller gets "".
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f.good()) << "reading " << path;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as existing; a missing
  // path gives false without throwing.
  return fs::exists(fs::symlink_status(path, ec));
}

std::string Sh(const std::string& dir, const std::string& script) {
  // The directory travels as bash's $0 and is expanded inside quotes, so spaces in it are safe;
  // the script text itself is spliced in unquoted.
  auto r = tamsel::RunWithTimeout("bash", std::chrono::seconds(60),
                                  {"-c", "cd \"$0\" && " + script, dir});
  if (r.IsErr()) {
    ADD_FAILURE() << r.Error()->Message();
    // A failure to start returns "" after recording the failure.
    return "";
  }
  const tamsel::CmdResult& c = r.Unwrap();
  // A nonzero exit is recorded as a failure but its stdout is still returned.
  EXPECT_EQ(c.ExitCode, 0) << "script: " << script << "\nstderr: " << c.Stderr;
  return c.Stdout;
}

void InitRepo(const std::string& dir) {
  // Disabling gpgsign lets the commit succeed without a signing key, and the seed commit makes
  // HEAD exist from the start.
  Sh(dir,
     "git init -q -b master . && git config user.name Tester && "
     "git config user.email tester@example.com && git config commit.gpgsign false && "
     "echo seed > seed.txt && git add seed.txt && git commit -q -m seed");
}

void WriteScript(const std::string& bin_dir, const std::string& name, const std::string& body) {
  std::string path = bin_dir + "/" + name;
  Write(path, "#!/bin/bash\n" + body);
  ::chmod(path.c_str(), 0755);
}

// old_ is filled before setenv runs. If PATH was unset, SearchPath gives "/usr/bin:/bin", so the
// destructor sets that value rather than unsetting PATH.
ScopedPath::ScopedPath(const std::string& value) : old_(SearchPath()) {
  ::setenv("PATH", value.c_str(), 1);
}

ScopedPath::~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

std::string SearchPath() {
  const char* path = std::getenv("PATH");
  return path ? path : "/usr/bin:/bin";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Traced examples: "a\n\nb" gives {"a","","b"}; "\n" gives {""}; "" gives {}.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

Outcome RunTool(const std::string& dir, const std::vector<std::string>& args,
                const std::string& path_first, const std::vector<std::string>& env) {
  // With path_first "/t/bin" and PATH "/usr/bin", the child sees PATH=/t/bin:/usr/bin.
  std::string search = SearchPath();
  if (!path_first.empty()) search = path_first + ":" + search;
  // env -C sets the child's working directory and the PWD= entry makes PWD match it; assignments
  // come before the program, and the tool's own args come after it.
  std::vector<std::string> argv = {"-C", dir, "PWD=" + dir, "PATH=" + search};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(PARALLEL_EXEC_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = tamsel::RunWithTimeout("env", std::chrono::seconds(120), argv);
  if (r.IsErr()) {
    ADD_FAILURE() << r.Error()->Message();
    // A failure to start yields a default Outcome whose status is 0, so callers rely on the
    // recorded test failure, not on status.
    return {};
  }
  const tamsel::CmdResult& c = r.Unwrap();
  return {c.Stdout, c.Stderr, c.ExitCode};
}

}  // namespace testsupport

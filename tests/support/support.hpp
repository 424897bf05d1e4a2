// Test helpers: temporary directories, files, shell snippets, git repositories, the stand-in
// agent, and the built binary run in a directory of the test's choosing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A fresh directory, removed with everything below it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// Writes `content` to `path`, making missing parent directories; fails the test on error.
void Write(const std::string& path, std::string_view content);
std::string Read(const std::string& path);
bool Exists(const std::string& path);

// Runs `script` with bash in `dir`; fails the test unless it exits 0. Gives its stdout.
std::string Sh(const std::string& dir, const std::string& script);

// A git repository on branch master with a test identity and one commit.
void InitRepo(const std::string& dir);

// Writes an executable bash script `bin_dir`/`name` with `body` after the shebang line.
void WriteScript(const std::string& bin_dir, const std::string& name, const std::string& body);

struct Outcome {
  std::string out;
  std::string err;
  int status = 0;
};

// Runs the built parallel-exec with `args` in `dir` (PWD set to it), with `path_first`
// (if not empty) in front of PATH, and `env` (NAME=value entries) added.
Outcome RunTool(const std::string& dir, const std::vector<std::string>& args,
                const std::string& path_first = "", const std::vector<std::string>& env = {});

}  // namespace testsupport

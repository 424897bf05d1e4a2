// Test helpers: temporary directories, files, shell snippets, git repositories, the stand-in
// agent, and the built binary run in a directory of the test's choosing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The console's tags and colours, byte for byte as the tool writes them.
inline const std::string kInfo = "\033[0;34m[INFO]\033[0m ";
inline const std::string kOk = "\033[0;32m[OK]\033[0m ";
inline const std::string kWarn = "\033[1;33m[WARN]\033[0m ";
inline const std::string kError = "\033[0;31m[ERROR]\033[0m ";
inline const std::string kBlue = "\033[0;34m";
inline const std::string kGreen = "\033[0;32m";
inline const std::string kYellow = "\033[1;33m";
inline const std::string kRed = "\033[0;31m";
inline const std::string kCyan = "\033[0;36m";
inline const std::string kReset = "\033[0m";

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

// Puts `value` in PATH for one scope and puts the old value back afterwards.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value);
  ~ScopedPath();
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string old_;
};

// PATH as it stands now.
std::string SearchPath();

// `text` cut at line feeds; a final line feed ends the last line rather than starting another.
std::vector<std::string> Lines(const std::string& text);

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

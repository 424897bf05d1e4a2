/*
 * Tests for the file helpers in tamsel/shell/file. They check the shape of error messages ("step
 * path: cause"), byte-exact reads, that writes truncate and keep the mode, the modes of new files
 * and directories, append semantics under threads, DirExists with symlinks, MkdirAll on existing
 * paths, and ListDir ordering. Every test works in its own TempDir.
 */
#include "tamsel/shell/file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "tests/support/support.hpp"

namespace tamsel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::TempDir;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
  // sticky bits.
  return st.st_mode & 07777;
}

// Every failure names the step and the path exactly as given, then the system's words.
TEST(FileTest, FailuresNameTheStepAndThePathAsGiven) {
  TempDir tmp;
  testsupport::Write(tmp / "plain", "x");
  struct Case {
    const char* what;
    std::function<std::optional<Error>()> call;
    std::string prefix;
  };
  // The ".." segment checks that messages show the path exactly as given, not a normalised form.
  const std::string missing = tmp / "missing/../missing.md";
  const Case cases[] = {
      {"read missing", [&] { return ReadString(missing).Error(); },
       "reading file " + missing + ": "},
      {"read directory", [&] { return ReadFile(tmp.path()).Error(); },
       "reading file " + tmp.path() + ": "},
      {"write into missing dir", [&] { return WriteString(tmp / "nodir/f", "x").Error(); },
       "writing file " + tmp / "nodir/f" + ": "},
      {"append into missing dir", [&] { return AppendFile(tmp / "nodir/f", "x").Error(); },
       "opening file " + tmp / "nodir/f" + ": "},
      {"mkdir under a file", [&] { return MkdirAll(tmp / "plain/sub").Error(); },
       "creating directory " + tmp / "plain/sub" + ": "},
      {"list a file", [&] { return ListDir(tmp / "plain").Error(); },
       "listing directory " + tmp / "plain" + ": "},
      {"list missing", [&] { return ListDir(tmp / "gone").Error(); },
       "listing directory " + tmp / "gone" + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Error> err = c.call();
    ASSERT_TRUE(err.has_value());
    EXPECT_THAT(err->Message(), StartsWith(c.prefix));
    ASSERT_NE(err->Cause(), nullptr);
    // The message must be the prefix followed by exactly the cause's message, which is the form
    // Wrap produces.
    EXPECT_EQ(err->Message(), c.prefix + err->Cause()->Message());
  }
  // The failed write and append must not have created the missing parent directory.
  EXPECT_FALSE(testsupport::Exists(tmp / "nodir"));
}

TEST(FileTest, PlatformErrorNamesTheSystemStepAndReason) {
  TempDir tmp;
  Result<std::string> r = ReadString(tmp / "none");
  // The cause names the failing system step (open or read), the path and the strerror text.
  EXPECT_EQ(r.Error()->Message(), "reading file " + tmp / "none" + ": open " + tmp / "none" +
                                      ": No such file or directory");
  EXPECT_EQ(ReadFile(tmp.path()).Error()->Message(),
            "reading file " + tmp.path() + ": read " + tmp.path() + ": Is a directory");
}

TEST(FileTest, ReadGivesEveryByteUnchanged) {
  TempDir tmp;
  // The explicit length of 17 keeps the embedded NUL, which a C-string constructor would cut off.
  const std::string bytes("a\r\n\0b\xff no newline", 17);
  testsupport::Write(tmp / "f", bytes);
  EXPECT_EQ(ReadString(tmp / "f").Unwrap(), bytes);
  testsupport::Write(tmp / "empty", "");
  Result<std::string> empty = ReadString(tmp / "empty");
  ASSERT_TRUE(empty.IsOk());
  EXPECT_EQ(empty.Unwrap(), "");
}

TEST(FileTest, WriteReplacesTheWholeFileAndKeepsItsMode) {
  TempDir tmp;
  const std::string f = tmp / "f";
  // The earlier text is longer, so leftover bytes would show if the write did not truncate.
  testsupport::Write(f, "a much longer earlier text");
  ::chmod(f.c_str(), 0600);
  ASSERT_TRUE(WriteString(f, "new").IsOk());
  EXPECT_EQ(testsupport::Read(f), "new");
  EXPECT_EQ(ModeOf(f), 0600u);
}

TEST(FileTest, NewFilesAndDirectoriesGetTheirModesBeforeTheUmask) {
  TempDir tmp;
  // With umask 0 the observed modes are exactly the ones the helpers request.
  mode_t old = ::umask(0);
  ASSERT_TRUE(WriteString(tmp / "w", "x").IsOk());
  ASSERT_TRUE(AppendFile(tmp / "a", "x").IsOk());
  ASSERT_TRUE(MkdirAll(tmp / "d1/d2").IsOk());
  ::umask(old);
  EXPECT_EQ(ModeOf(tmp / "w"), 0644u);
  EXPECT_EQ(ModeOf(tmp / "a"), 0644u);
  EXPECT_EQ(ModeOf(tmp / "d1"), 0755u);
  EXPECT_EQ(ModeOf(tmp / "d1/d2"), 0755u);
}

TEST(FileTest, AppendCreatesThenAddsAtTheEnd) {
  TempDir tmp;
  const std::string f = tmp / "log";
  ASSERT_TRUE(AppendFile(f, "").IsOk());
  EXPECT_TRUE(testsupport::Exists(f));
  EXPECT_EQ(testsupport::Read(f), "");
  ASSERT_TRUE(AppendFile(f, "one\n").IsOk());
  ASSERT_TRUE(AppendFile(f, "two\n").IsOk());
  EXPECT_EQ(testsupport::Read(f), "one\ntwo\n");
}

TEST(FileTest, ConcurrentAppendsNeverSplitAText) {
  TempDir tmp;
  const std::string f = tmp / "log";
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string line = std::string(300, static_cast<char>('a' + t)) + "\n";
      for (int i = 0; i < kLines; ++i) (void)AppendFile(f, line);
    });
  }
  for (auto& th : threads) th.join();
  std::string all = testsupport::Read(f);
  // 8 threads × 200 lines × 301 bytes (300 letters plus a newline) gives 481600 bytes.
  ASSERT_EQ(all.size(), size_t{kThreads * kLines * 301});
  for (size_t at = 0; at < all.size(); at += 301) {
    // Each 301-byte record must be one thread's letter throughout; interleaved writes would mix
    // letters within a record.
    ASSERT_EQ(all.substr(at, 300), std::string(300, all[at])) << "at " << at;
    ASSERT_EQ(all[at + 300], '\n');
  }
}

TEST(FileTest, DirExistsOnlyForDirectoriesLinksFollowed) {
  TempDir tmp;
  ASSERT_EQ(::mkdir((tmp / "dir").c_str(), 0755), 0);
  testsupport::Write(tmp / "file", "x");
  ASSERT_EQ(::symlink((tmp / "dir").c_str(), (tmp / "link").c_str()), 0);
  ASSERT_EQ(::symlink((tmp / "nowhere").c_str(), (tmp / "dangling").c_str()), 0);
  EXPECT_TRUE(DirExists(tmp / "dir"));
  EXPECT_TRUE(DirExists(tmp / "link"));
  EXPECT_FALSE(DirExists(tmp / "file"));
  EXPECT_FALSE(DirExists(tmp / "missing"));
  EXPECT_FALSE(DirExists(tmp / "dangling"));
  // A path through a regular file fails with ENOTDIR and counts as not a directory.
  EXPECT_FALSE(DirExists(tmp / "file/sub"));
}

TEST(FileTest, MkdirAllMakesParentsAndLeavesExistingAlone) {
  TempDir tmp;
  // A trailing slash is accepted.
  const std::string deep = tmp / "a/b/c/";
  ASSERT_TRUE(MkdirAll(deep).IsOk());
  EXPECT_TRUE(DirExists(tmp / "a/b/c"));
  ::chmod((tmp / "a").c_str(), 0700);
  ASSERT_TRUE(MkdirAll(tmp / "a").IsOk());
  // An existing directory keeps its 0700 mode rather than being reset.
  EXPECT_EQ(ModeOf(tmp / "a"), 0700u);
  testsupport::Write(tmp / "f", "x");
  EXPECT_TRUE(MkdirAll(tmp / "f").IsErr());
}

TEST(FileTest, ListDirSortsNamesByteByByte) {
  TempDir tmp;
  for (const char* name : {"b.md", "A.md", ".hidden", "10-x.md", "9-x.md"}) {
    testsupport::Write(tmp / name, "");
  }
  ASSERT_EQ(::mkdir((tmp / "sub").c_str(), 0755), 0);
  EXPECT_THAT(ListDir(tmp.path()).Unwrap(),
              ElementsAre(".hidden", "10-x.md", "9-x.md", "A.md", "b.md", "sub"));
  TempDir empty;
  Result<std::vector<std::string>> none = ListDir(empty.path());
  ASSERT_TRUE(none.IsOk());
  EXPECT_TRUE(none.Unwrap().empty());
}

}  // namespace
}  // namespace tamsel

#include "core/parser.hpp"

#include <re2/re2.h>
#include <string.h>
#include <utf8proc.h>

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "tamsel/core/slice.hpp"

namespace core {
namespace {

// Every pattern here is ASCII apart from "." and needs "." to take any byte but a line feed:
// RE2's UTF-8 mode would stop "(.*)" at the first invalid byte and cut a title short. Read as
// Latin-1, a UTF-8 character or an invalid byte is one or more bytes that are never a line feed
// nor match an ASCII class, so every match and capture is the one the character reading gives.
RE2::Options BytePatternOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

const RE2 kGroupHeading(R"(^##\s+Grupo\s+(\d+))", BytePatternOptions());
// The issue line is "-\s+Issue\s+#(\d{4})\s*-?\s*(.*)". Its tail "\s*-?\s*(.*)" matches whatever
// follows the number (a line holds no line feed), so the line matches where its head does, with
// the same number; and the title, trimmed of white space anyway, is the rest after the number
// less its leading \s characters and then one hyphen, if one stands there. The head alone is
// cheap to match, as each character leads to one next step.
const RE2 kIssueLineHead(R"(-\s+Issue\s+#(\d{4}))", BytePatternOptions());
// The characters of the patterns' \s.
constexpr std::string_view kPatternSpace = "\t\n\f\r ";
const RE2 kReference(R"(#(\d{4}))", BytePatternOptions());

constexpr std::string_view kFileNamePattern = R"(^(\d{3,4})[a-z]?-(.+)\.md$)";

// One decoded character; an invalid byte decodes alone, with `valid` false, so it is never
// white space and is copied as it is.
struct Rune {
  char32_t code = 0;
  std::size_t width = 1;
  bool valid = false;
};

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// utf8proc's decoding is strict: no overlong forms, no surrogates, nothing above U+10FFFF.
Rune decodeRune(std::string_view s, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return {b0, 1, true};
  utf8proc_int32_t code = 0;
  const utf8proc_ssize_t width =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + at),
                       static_cast<utf8proc_ssize_t>(s.size() - at), &code);
  if (width < 0) return {};
  return {static_cast<char32_t>(code), static_cast<std::size_t>(width), true};
}

bool isUnicodeSpace(const Rune& rune) {
  if (!rune.valid) return false;
  switch (rune.code) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case U'\u0085':
    case U'\u00A0':
      return true;
    default:
      break;
  }
  if (rune.code < 0x100) return false;
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(rune.code));
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

// The character that ends at `end`: its lead byte is at most three bytes back, and any other
// ending is one invalid byte, so trimming from the right meets the same characters as a walk
// from the left would.
Rune decodeLastRune(std::string_view s, std::size_t end) {
  const std::size_t limit = end >= 4 ? end - 4 : 0;
  std::size_t start = end - 1;
  while (start > limit && isContinuation(static_cast<unsigned char>(s[start]))) --start;
  const Rune rune = decodeRune(s.substr(0, end), start);
  if (rune.valid && start + rune.width == end) return rune;
  return {};
}

std::string_view trimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const Rune rune = decodeRune(s, begin);
    if (!isUnicodeSpace(rune)) break;
    begin += rune.width;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const Rune rune = decodeLastRune(s, end);
    if (!isUnicodeSpace(rune)) break;
    end -= rune.width;
  }
  return s.substr(begin, end - begin);
}

// Adds 0x20 to every byte of `w` in 'A'..'Z'. Every byte must be below 0x80, so no sum
// carries into the next byte: the high bit of a sum says whether that byte reached the bound.
uint64_t lowerAscii8(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  const uint64_t atLeastA = w + kOnes * (0x80 - 'A');
  const uint64_t aboveZ = w + kOnes * (0x80 - 'Z' - 1);
  const uint64_t upper = atLeastA & ~aboveZ & (kOnes * 0x80);
  return w | (upper >> 2);
}

// Unicode simple lower-casing. ASCII goes eight bytes at a time, since issue texts are mostly
// ASCII; an invalid byte is kept as it is.
std::string toLowerUnicode(std::string_view s) {
  std::string out(s.size(), '\0');
  std::size_t o = 0;
  for (std::size_t at = 0; at < s.size();) {
    if (s.size() - at >= 8) {
      uint64_t w;
      std::memcpy(&w, s.data() + at, 8);
      if ((w & 0x8080808080808080) == 0) {
        w = lowerAscii8(w);
        std::memcpy(out.data() + o, &w, 8);
        at += 8;
        o += 8;
        continue;
      }
    }
    const Rune rune = decodeRune(s, at);
    utf8proc_uint8_t buf[4] = {static_cast<utf8proc_uint8_t>(s[at])};
    std::size_t n = 1;
    if (rune.valid) {
      const auto lower = utf8proc_tolower(static_cast<utf8proc_int32_t>(rune.code));
      n = static_cast<std::size_t>(utf8proc_encode_char(lower, buf));
    }
    // A lower-case form can take more bytes than its capital.
    if (out.size() - o < n + (s.size() - at)) out.resize(o + n + (s.size() - at));
    std::memcpy(out.data() + o, buf, n);
    o += n;
    at += rune.width;
  }
  out.resize(o);
  return out;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string_view::npos;
       nl = text.find('\n', start)) {
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Hand-written group numbers can be any length; too large a one reads as the largest int64.
int64_t parseDigitsSaturating(std::string_view digits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t n = 0;
  for (const char c : digits) {
    const int64_t d = c - '0';
    if (n > (kMax - d) / 10) return kMax;
    n = n * 10 + d;
  }
  return n;
}

std::string_view toView(re2::StringPiece piece) { return {piece.data(), piece.size()}; }

// The leftmost match of `re` in `text` at or after `from`, where every match of `re` begins
// with the byte `first`: the anchored match at the first such byte that has one is exactly the
// leftmost match an unanchored search finds, and an anchored match costs far less per call.
// Fills `found` with the whole match and the captures.
bool findFrom(const RE2& re, char first, std::string_view text, std::size_t from,
              re2::StringPiece* found, int count) {
  const re2::StringPiece all(text.data(), text.size());
  for (std::size_t at = text.find(first, from); at != std::string_view::npos;
       at = text.find(first, at + 1)) {
    if (re.Match(all, at, all.size(), RE2::ANCHOR_START, found, count)) return true;
  }
  return false;
}

// Calls `use` with the number of every reference in `text`, left to right, none overlapping.
template <typename F>
void forEachReference(std::string_view text, F&& use) {
  re2::StringPiece match[2];  // "#NNNN", then "NNNN"
  for (std::size_t at = 0; findFrom(kReference, '#', text, at, match, 2);) {
    use(parseDigitsSaturating(toView(match[1])));
    at = static_cast<std::size_t>(match[0].end() - text.data());
  }
}

bool isSlugWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isSlugSeparator(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '-';
}

bool contains(std::string_view text, std::string_view marker) {
  return ::memmem(text.data(), text.size(), marker.data(), marker.size()) != nullptr;
}

// The first line among the first five that starts with "# ", trimmed after the marker.
std::optional<std::string_view> titleHeading(std::string_view text) {
  std::size_t start = 0;
  for (int line = 0; line < 5; ++line) {
    const std::size_t nl = text.find('\n', start);
    const std::string_view current =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (current.starts_with("# ")) return trimSpace(current.substr(2));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return std::nullopt;
}

}  // namespace

tamsel::Result<ParsedPlan> ParsePlan(std::string_view text) {
  std::vector<IssueGroup> groups = parsePlanGroups(splitLines(text));
  if (groups.empty()) return tamsel::Error("no groups found in plan");
  const int64_t total = countIssues(groups);
  return tamsel::Ok(ParsedPlan{std::move(groups), total});
}

std::vector<IssueGroup> parsePlanGroups(const std::vector<std::string_view>& lines) {
  std::vector<IssueGroup> groups;
  std::optional<IssueGroup> current;
  for (const std::string_view raw : lines) {
    const std::string_view line = trimSpace(raw);
    const re2::StringPiece input(line.data(), line.size());
    re2::StringPiece digits;
    if (RE2::PartialMatch(input, kGroupHeading, &digits)) {
      if (current) groups.push_back(std::move(*current));
      current = IssueGroup{parseDigitsSaturating(toView(digits)), std::string(line), {}};
      continue;
    }
    if (!current) continue;
    re2::StringPiece head[2];  // the whole match, then the number
    if (!findFrom(kIssueLineHead, '-', line, 0, head, 2)) continue;
    std::string_view rest = line.substr(static_cast<std::size_t>(head[0].end() - line.data()));
    rest.remove_prefix(std::min(rest.find_first_not_of(kPatternSpace), rest.size()));
    if (rest.starts_with('-')) rest.remove_prefix(1);
    Issue issue;
    issue.Number = parseDigitsSaturating(toView(head[1]));
    issue.Title = std::string(trimSpace(rest));
    issue.Deps = extractDeps(issue.Title, issue.Number);
    issue.Slug = issueSlug(issue.Number, issue.Title);
    issue.Group = current->Number;
    current->Issues.push_back(std::move(issue));
  }
  if (current && !current->Issues.empty()) groups.push_back(std::move(*current));
  return groups;
}

std::vector<int64_t> extractDeps(std::string_view title, int64_t own) {
  std::vector<int64_t> deps;
  forEachReference(title, [&deps, own](int64_t n) {
    if (n != own) deps.push_back(n);
  });
  return deps;
}

// The rewrites as one pass over the lower-cased characters: only ASCII letters and digits
// make words (a capital whose small form is ASCII included), each run of \s and hyphens between
// words is one hyphen, nothing else counts, and the walk stops once four words are complete.
std::string issueSlug(int64_t number, std::string_view title) {
  std::string slug = formatIssueNum(number);
  slug.push_back('-');
  const std::size_t wordsAt = slug.size();
  int wordCount = 0;
  bool afterSeparator = false;
  for (std::size_t at = 0; at < title.size();) {
    const Rune rune = decodeRune(title, at);
    at += rune.width;
    if (!rune.valid) continue;
    const auto lower = rune.code < 0x80
                           ? static_cast<utf8proc_int32_t>(rune.code)
                           : utf8proc_tolower(static_cast<utf8proc_int32_t>(rune.code));
    if (lower >= 0x80) continue;
    const char c = lower >= 'A' && lower <= 'Z' ? static_cast<char>(lower - 'A' + 'a')
                                                : static_cast<char>(lower);
    if (isSlugSeparator(c)) {
      afterSeparator = true;
      continue;
    }
    if (!isSlugWordChar(c)) continue;
    if (slug.size() == wordsAt) {
      wordCount = 1;
    } else if (afterSeparator) {
      if (wordCount == 4) break;
      slug.push_back('-');
      ++wordCount;
    }
    afterSeparator = false;
    slug.push_back(c);
  }
  if (slug.size() == wordsAt) slug.append("issue");
  return slug;
}

int64_t countIssues(const std::vector<IssueGroup>& groups) {
  return tamsel::Reduce(groups, int64_t{0}, [](int64_t sum, const IssueGroup& g) {
    return sum + static_cast<int64_t>(g.Issues.size());
  });
}

std::string formatIssueNum(int64_t number) { return fmt::format(FMT_COMPILE("{:04d}"), number); }

tamsel::Result<ParsedPlan> FilterGroup(const ParsedPlan& plan, int64_t group) {
  std::vector<IssueGroup> kept =
      tamsel::FilterSlice(plan.Groups, [group](const IssueGroup& g) { return g.Number == group; });
  if (kept.empty()) return tamsel::Error(fmt::format("group not found: {}", group));
  const int64_t total = countIssues(kept);
  return tamsel::Ok(ParsedPlan{std::move(kept), total});
}

std::vector<WorktreeSpec> BuildWorktreeSpecs(std::vector<Issue> issues, std::string_view root) {
  std::vector<WorktreeSpec> specs;
  specs.reserve(issues.size());
  for (Issue& issue : issues) {
    std::string branch = "issue/" + issue.Slug;
    std::string dir = fmt::format(FMT_COMPILE("{}/worktrees/issue-{:04d}"), root, issue.Number);
    specs.push_back({std::move(issue), std::move(branch), std::move(dir)});
  }
  return specs;
}

std::vector<Issue> ParseIssueFiles(const IssueFiles& files) {
  const RE2 fileName(kFileNamePattern, BytePatternOptions());
  std::vector<Issue> issues;
  for (const auto& [name, text] : files) {
    re2::StringPiece digits;
    re2::StringPiece namePart;
    if (!RE2::PartialMatch(name, fileName, &digits, &namePart)) continue;
    if (!isIssuePending(text)) continue;
    Issue issue;
    issue.Number = parseDigitsSaturating(toView(digits));
    issue.Slug = std::string(toView(namePart));
    issue.Title = std::string(titleHeading(text).value_or(issue.Slug));
    issue.Deps = extractAllDeps(text, issue.Number);
    issues.push_back(std::move(issue));
  }
  return issues;
}

std::vector<int64_t> extractAllDeps(std::string_view text, int64_t own) {
  std::bitset<10000> seen;
  std::vector<int64_t> deps;
  forEachReference(text, [&](int64_t n) {
    if (n == own || seen[static_cast<std::size_t>(n)]) return;
    seen.set(static_cast<std::size_t>(n));
    deps.push_back(n);
  });
  return deps;
}

bool isIssuePending(std::string_view text) {
  // Lower-casing keeps small letters and the symbols as they are, so a pending marker found in
  // the text as written is found in its lower-cased form too.
  if (contains(text, "\U0001F7E1") || contains(text, "pendiente")) return true;
  const std::string lower = toLowerUnicode(text);
  if (contains(lower, "pendiente") || contains(lower, "\U0001F7E1")) return true;
  return !contains(lower, "completado") && !contains(lower, "\u2705");
}

}  // namespace core

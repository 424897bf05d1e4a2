/*
 * Turns the argument list into a FlagParse, and formats the usage listing and the Go-style quoted
 * strings used in its error messages. ParseFlags walks the arguments left to right and looks each
 * name up in the kFlags table. Each kind then takes its own path: switches go through parseBool
 * and switchOf, the single text flag is stored as plan, and the two integer flags go through
 * parseInt. A parseInt failure reason is spliced into the message next to the value quoted by
 * Quote. Usage reads the same kFlags table, so the listing follows its order, and Quote relies on
 * utf8proc to decode and classify characters.
 */
#include "flags.hpp"

#include <utf8proc.h>

#include <optional>
#include <variant>

#include <fmt/format.h>

namespace {

// Both reasons end up after the last colon of an error line, e.g. invalid value "x" for flag
// -group: parse error.
constexpr const char* kParseError = "parse error";
constexpr const char* kRangeError = "value out of range";

// Matches whole spellings only, with the case variants exactly as listed; anything else, such as
// "yes" or "true " with a trailing space, gives nullopt, which ParseFlags reports as an invalid
// boolean value.
std::optional<bool> parseBool(std::string_view s) {
  for (std::string_view on : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == on) return true;
  }
  for (std::string_view off : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == off) return false;
  }
  return std::nullopt;
}

// Setting bit 0x20 turns 'A'–'Z' into 'a'–'z' and leaves digits and lowercase letters alone; other
// bytes change too, but none of them lands in 'a'–'z', so the result is only fit for comparing
// against letters.
char lower(char c) { return static_cast<char>(c | 0x20); }

// Underscores may only stand between digits, or between a base prefix and a digit.
bool underscoresOk(std::string_view s) {
  // parseInt passes the full text here, sign included, e.g. "-1_000", so the sign is dropped
  // first.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  size_t i = 0;
  bool hex = false;
  // A base prefix counts as a digit, so "0x_ff" passes; hex letters count as digits only after 0x,
  // which lets "0xa_b" through.
  if (s.size() >= 2 && s[0] == '0' &&
      (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
    } else if (c == '_') {
      // Rejects a leading or doubled underscore: "_1" fails here with saw still '^', and "1__0"
      // fails on the second '_'.
      if (saw != '0') return false;
      saw = '_';
    } else {
      // A non-digit straight after an underscore, as in "1_x", is rejected.
      if (saw == '_') return false;
      saw = '!';
    }
  }
  // A trailing underscore, as in "1_", fails here.
  return saw != '_';
}

// A signed 64-bit integer in base 10, or 16, 8, 2 after 0x, 0o (or a bare leading 0), 0b.
// Gives the value, or the reason it is none.
std::variant<int64_t, const char*> parseInt(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare sign or empty text is a parse error.
  if (s.empty()) return kParseError;
  unsigned base = 10;
  // Each prefix needs at least one character after it, so "0x" alone falls to the bare-0 octal
  // branch and then fails on 'x', whose digit value 33 is not below 8.
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      // A bare leading 0 means octal: "017" is 15, and "0" alone leaves nothing to read and gives
      // 0.
      base = 8;
      s.remove_prefix(1);
    }
  }
  constexpr uint64_t kMax = UINT64_MAX;
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned digit;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      digit = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      return kParseError;
    }
    if (digit >= base) return kParseError;
    // Checked before the multiply-add so n never wraps: in base 10 with digit 5, n may be at most
    // (2^64−1−5)/10.
    if (n > (kMax - digit) / base) return kRangeError;
    n = n * base + digit;
  }
  // Underscores are skipped in the loop and only checked afterwards against the whole text.
  if (underscores && !underscoresOk(text)) return kParseError;
  // The magnitude is built unsigned so that −2^63 fits: "-0x8000000000000000" gives n = 2^63,
  // which is allowed only when negative, and 0 − n then wraps to the bit pattern of INT64_MIN.
  constexpr uint64_t kCutoff = uint64_t{1} << 63;
  if (!negative && n >= kCutoff) return kRangeError;
  if (negative && n > kCutoff) return kRangeError;
  return negative ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
}

// Kind decides how ParseFlags reads a value: kSwitch takes only name=value or nothing at all,
// while the other two take name=value or the next argument.
enum class Kind { kText, kInt, kSwitch };

struct FlagDef {
  std::string_view name;
  Kind kind;
  std::string_view usage;
};

// In the byte order of the names, as the usage listing shows them.
constexpr FlagDef kFlags[] = {
    {"cleanup", Kind::kSwitch, "only cleanup existing worktrees"},
    {"dry-run", Kind::kSwitch, "show plan without executing"},
    {"group", Kind::kInt, "execute only this group number"},
    {"plan", Kind::kText, "plan markdown file"},
    {"sequential", Kind::kSwitch, "disable parallel execution"},
    {"sort", Kind::kSwitch, "analyze issues and generate plan"},
    {"timeout", Kind::kInt, "timeout per issue in minutes"},
};

// Exact, case-sensitive match; the nullptr result lets ParseFlags try -h and -help before it
// reports an unknown flag.
const FlagDef* findFlag(std::string_view name) {
  for (const FlagDef& f : kFlags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Called only for kSwitch entries, and kFlags has four of them, so the fall-through is reached
// only by "sort"; a new switch needs its own line here or it would set sort.
bool* switchOf(Flags& flags, std::string_view name) {
  if (name == "cleanup") return &flags.cleanup;
  if (name == "dry-run") return &flags.dryRun;
  if (name == "sequential") return &flags.sequential;
  return &flags.sort;
}

}  // namespace

// Stops at the first argument shorter than two characters or not starting with '-', and at "--";
// the remaining arguments are not returned, and flags set so far stay in parse.flags even when an
// error follows.
FlagParse ParseFlags(const std::vector<std::string>& args) {
  FlagParse parse;
  // Records the error and returns a copy of parse, so each error path is a single return.
  auto fail = [&parse](std::string message) {
    parse.outcome = FlagParse::Outcome::kError;
    parse.error = std::move(message);
    return parse;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-", "" and "plan.md" all end the flags here.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;
    std::string_view name = std::string_view(arg).substr(dashes);
    // Three dashes ("---x") or a name that starts with '=' ("-=1") are syntax errors.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail(fmt::format("bad flag syntax: {}", arg));
    }
    std::optional<std::string_view> value;
    // The search starts at 1 because position 0 is known not to be '='; only the first '=' splits,
    // so "-plan=a=b" gives name plan and value "a=b".
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const FlagDef* flag = findFlag(name);
    if (flag == nullptr) {
      // Help is recognised only because no table entry is named h or help; it ends parsing at
      // once, with any later arguments left unread.
      if (name == "h" || name == "help") {
        parse.outcome = FlagParse::Outcome::kHelp;
        return parse;
      }
      return fail(fmt::format("flag provided but not defined: -{}", name));
    }
    if (flag->kind == Kind::kSwitch) {
      // A bare switch means true, and a switch never takes the next argument: "-dry-run false"
      // sets dry-run and then stops at "false".
      std::optional<bool> on = value ? parseBool(*value) : true;
      if (!on) {
        return fail(
            fmt::format("invalid boolean value {} for -{}: {}", Quote(*value), name, kParseError));
      }
      *switchOf(parse.flags, name) = *on;
      continue;
    }
    // A non-switch flag without '=' takes the next argument whatever it looks like, so "-plan -x"
    // sets plan to "-x".
    if (!value) {
      if (i + 1 == args.size()) return fail(fmt::format("flag needs an argument: -{}", name));
      value = args[++i];
    }
    // plan is the only kText flag.
    if (flag->kind == Kind::kText) {
      parse.flags.plan = std::string(*value);
      continue;
    }
    // Only group and timeout reach this point. For "-timeout=1e3", 'e' is digit 14, which is not
    // below 10, so the line reads: invalid value "1e3" for flag -timeout: parse error.
    auto number = parseInt(*value);
    if (const char* const* reason = std::get_if<const char*>(&number)) {
      return fail(fmt::format("invalid value {} for flag -{}: {}", Quote(*value), name, *reason));
    }
    (name == "group" ? parse.flags.group : parse.flags.timeout) = std::get<int64_t>(number);
  }
  return parse;
}

// Entries follow kFlags order, and switches get no type word. The default notes are written out
// here rather than read from Flags, so they must be kept in step with its initializers.
std::string Usage(std::string_view program) {
  std::string out = fmt::format("Usage of {}:\n", program);
  for (const FlagDef& f : kFlags) {
    out += fmt::format("  -{}", f.name);
    if (f.kind == Kind::kText) out += " string";
    if (f.kind == Kind::kInt) out += " int";
    out += "\n    \t";
    out += f.usage;
    if (f.name == "plan") out += " (default \"PARALLEL_EXECUTION_ORDER.md\")";
    if (f.name == "timeout") out += " (default 30)";
    out += "\n";
  }
  return out;
}

namespace {

// Space plus letters, marks, numbers, punctuation and symbols count as printable; every other
// category, including the other separators, controls and format characters, does not.
bool isPrintable(utf8proc_int32_t cp) {
  if (cp == ' ') return true;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Walks the text one code point at a time. A byte that starts no valid UTF-8 sequence is written
// as \xNN and the walk moves on by one byte, so invalid input is still quoted to the end.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t width = utf8proc_iterate(p, left, &cp);
    if (width < 0) {  // a byte that starts no valid sequence
      out += fmt::format("\\x{:02x}", *p);
      ++p;
      --left;
      continue;
    }
    // Quotes and backslashes get a backslash so they cannot close the quoting or start an escape.
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp < 0x80 && cp >= 0x20 && cp != 0x7f) {
      out += static_cast<char>(cp);
    } else if (cp >= 0x80 && isPrintable(cp)) {
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(width));
    } else {
      switch (cp) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (cp < 0x20 || cp == 0x7f) {
            out += fmt::format("\\x{:02x}", cp);
          } else if (cp < 0x10000) {
            out += fmt::format("\\u{:04x}", cp);
          } else {
            out += fmt::format("\\U{:08x}", cp);
          }
      }
    }
    // Every branch except the invalid-byte one ends here, and this moves past the whole sequence.
    p += width;
    left -= width;
  }
  out += '"';
  return out;
}

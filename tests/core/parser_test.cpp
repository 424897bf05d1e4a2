/*
 * Tests the plan and issue-file parsers by feeding them literal markdown and comparing the plans,
 * issues, slugs and dependency lists they return. Outline flattens a plan into a short string so a
 * whole grouping is checked in one assertion. MakeIssue builds issues with a fixed title. Most
 * tests are case tables run in a loop, with SCOPED_TRACE naming the failing case.
 */
#include "core/parser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "1:[4 5] 2:[]": group numbers with the numbers of their issues, in order.
std::string Outline(const ParsedPlan& plan) {
  // Joined with single spaces, so an empty group prints as "3:[]" and a plan with no groups as the
  // empty string.
  std::vector<std::string> parts;
  for (const IssueGroup& g : plan.Groups) {
    std::vector<int64_t> numbers;
    for (const Issue& i : g.Issues) numbers.push_back(i.Number);
    parts.push_back(fmt::format("{}:[{}]", g.Number, fmt::join(numbers, " ")));
  }
  return fmt::format("{}", fmt::join(parts, " "));
}

// Title is always "T" followed by the number, and Group is left at its default, so only Number,
// Slug and Deps vary between calls.
Issue MakeIssue(int64_t number, std::string slug = "", std::vector<int64_t> deps = {}) {
  Issue issue;
  issue.Number = number;
  issue.Slug = std::move(slug);
  issue.Title = "T" + std::to_string(number);
  issue.Deps = std::move(deps);
  return issue;
}

// None of these texts has a "## Grupo <n>" heading followed by an issue line: some are empty, some
// hold issues above any heading, one has a heading with no issue, and one lacks the blank after
// "##". Each fails with the same message and no cause.
TEST(ParsePlan, FailsWithoutAGroupThatHoldsAnIssue) {
  const char* const kTexts[] = {
      "",
      "\n",
      "# Plan\n\n- Issue #0001 - Above any heading\n",
      "## Grupo 1\n",
      "## Grupo 1\n\nno issue lines here\n## Resumen\n",
      "##Grupo 1\n- Issue #0001 - X\n",
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    const auto result = ParsePlan(text);
    ASSERT_TRUE(result.IsErr());
    EXPECT_EQ(result.Error()->Message(), "no groups found in plan");
    EXPECT_EQ(result.Error()->Cause(), nullptr);
  }
}

// Pins how groups form: issue lines before the first heading are dropped, empty groups in the
// middle stay while a trailing empty group is dropped, other headings do not close a group, and a
// line that matches both the heading and the issue form is only a heading. Total counts the issues
// kept.
TEST(ParsePlan, GroupsAndIssuesFollowTheHeadings) {
  struct Case {
    const char* name;
    std::string text;
    std::string outline;
    int64_t total;
  };
  const Case kCases[] = {
      {"issue lines above the first heading are dropped",
       "- Issue #0001 - A\n## Grupo 1\n- Issue #0002 - B\n", "1:[2]", 1},
      {"an empty middle group is kept",
       "## Grupo 1\n- Issue #0001 - A\n## Grupo 2\n## Grupo 3\n- Issue #0003 - C\n",
       "1:[1] 2:[] 3:[3]", 2},
      {"an empty last group is dropped",
       "## Grupo 1\n- Issue #0001 - A\n## Grupo 2\n- Issue #0002 - B\n## Grupo 3\n\n",
       "1:[1] 2:[2]", 2},
      {"headings without any issue keep all but the last", "## Grupo 1\n## Grupo 2\n## Grupo 3\n",
       "1:[] 2:[]", 0},
      {"another heading does not close the group",
       "## Grupo 1\n- Issue #0001 - A\n## Resumen\n- Issue #0002 - B\n", "1:[1 2]", 2},
      {"leading zeros in the group number", "## Grupo 007\n- Issue #0001 - A\n", "7:[1]", 1},
      {"group numbers are taken as written",
       "## Grupo 2\n- Issue #0001 - A\n## Grupo 2\n- Issue #0001 - A\n## Grupo 1\n"
       "- Issue #0003 - C\n",
       "2:[1] 2:[1] 1:[3]", 3},
      {"a line both patterns match is a heading",
       "## Grupo 1\n- Issue #0001 - A\n## Grupo 2 - Issue #0002 - X\n- Issue #0003 - C\n",
       "1:[1] 2:[3]", 2},
      {"lines that are not headings",
       "## Grupo 1\n##Grupo 2\n### Grupo 3\n## grupo 4\n## Grupos 5\n## Grupo\n## Grupo uno\n"
       "- Issue #0001 - A\n",
       "1:[1]", 1},
      {"tabs count as blanks in a heading", "##\tGrupo\t4\n- Issue #0001 - A\n", "4:[1]", 1},
      {"a no-break space is no blank inside a heading",
       "## Grupo 1\n- Issue #0001 - A\n##\u00A0Grupo 2\n- Issue #0002 - B\n", "1:[1 2]", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto result = ParsePlan(c.text);
    ASSERT_TRUE(result.IsOk());
    EXPECT_EQ(Outline(result.Unwrap()), c.outline);
    EXPECT_EQ(result.Unwrap().Total, c.total);
  }
}

// Blanks before "##" are allowed, and the name is the whole heading line trimmed at both ends, tab
// and carriage return included. The group number is copied into each of its issues, and a last
// issue line with no line feed is still read.
TEST(ParsePlan, GroupNameIsTheWholeTrimmedHeading) {
  const auto result = ParsePlan(
      "  ## Grupo 2 — segunda ola \t\r\n- Issue #0001 - A\n## Grupo 3\n- Issue #0002 - B");
  ASSERT_TRUE(result.IsOk());
  const ParsedPlan& plan = result.Unwrap();
  ASSERT_EQ(plan.Groups.size(), 2u);
  EXPECT_EQ(plan.Groups[0].Number, 2);
  EXPECT_EQ(plan.Groups[0].Name, "## Grupo 2 — segunda ola");
  EXPECT_EQ(plan.Groups[1].Name, "## Grupo 3");
  EXPECT_EQ(plan.Groups[0].Issues[0].Group, 2);
  EXPECT_EQ(plan.Groups[1].Issues[0].Group, 3);
}

// Digits beyond what int64 holds clamp to its maximum instead of wrapping or failing, and a long
// run of leading zeros is read away, so the fourth case still gives 42.
TEST(ParsePlan, GroupNumberBeyondInt64Saturates) {
  struct Case {
    const char* digits;
    int64_t number;
  };
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const Case kCases[] = {
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"99999999999999999999999999", kMax},
      {"00000000000000000000000000042", 42},
      {"922337203685477580", 922337203685477580},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.digits);
    const auto result = ParsePlan(fmt::format("## Grupo {}\n- Issue #0001 - A\n", c.digits));
    ASSERT_TRUE(result.IsOk());
    EXPECT_EQ(result.Unwrap().Groups[0].Number, c.number);
    EXPECT_EQ(result.Unwrap().Groups[0].Issues[0].Group, c.number);
  }
}

// An issue line needs "- Issue #" and exactly four digits; a fifth digit starts the title, so
// "#12345 - X" gives 1234 and "5 - X". Text before the dash is ignored, one dash after the number
// is dropped, and the title is trimmed of blanks, wide Unicode ones included, while invalid UTF-8
// bytes are kept. Only space and tab separate the parts, so a no-break space or vertical tab makes
// it no issue line.
TEST(ParsePlan, IssueLineVariants) {
  struct Case {
    std::string line;
    std::optional<int64_t> number;  // nullopt: not an issue line
    std::string title;
  };
  const Case kCases[] = {
      {"- Issue #0004 - Fix login", 4, "Fix login"},
      {"- Issue #0004 Fix", 4, "Fix"},
      {"- Issue #0004-Fix", 4, "Fix"},
      {"- Issue #0004 -- Fix", 4, "- Fix"},
      {"- Issue #0004", 4, ""},
      {"- Issue #0004 - ", 4, ""},
      {"- Issue #12345 - X", 1234, "5 - X"},
      {"1. - Issue #0004 - X", 4, "X"},
      {"Nota - Issue #0004 - X", 4, "X"},
      {"-- Issue #0004 - X", 4, "X"},
      {"-\tIssue\t#0004\t-\tX", 4, "X"},
      {"- Issue #0004 - \u3000Wide blank\u00A0\u2003", 4, "Wide blank"},
      {"- Issue #0004 - ab\xFF"
       "cd \xC3",
       4,
       "ab\xFF"
       "cd \xC3"},
      {"- Issue #0004 - Añadir — #0002", 4, "Añadir — #0002"},
      {"-Issue #0004 - X", std::nullopt, ""},
      {"- issue #0004 - X", std::nullopt, ""},
      {"- Issue #004 - X", std::nullopt, ""},
      {"- Issue 0004 - X", std::nullopt, ""},
      {"-\u00A0Issue #0004 - X", std::nullopt, ""},
      {"-\vIssue #0004 - X", std::nullopt, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const auto result = ParsePlan("## Grupo 1\n" + c.line + "\n");
    // A lone line that is not an issue leaves group 1 empty and last, so that group is dropped and
    // the parse fails.
    if (!c.number) {
      EXPECT_TRUE(result.IsErr());
      continue;
    }
    ASSERT_TRUE(result.IsOk());
    ASSERT_EQ(result.Unwrap().Groups[0].Issues.size(), 1u);
    const Issue& issue = result.Unwrap().Groups[0].Issues[0];
    EXPECT_EQ(issue.Number, *c.number);
    EXPECT_EQ(issue.Title, c.title);
    EXPECT_EQ(issue.Slug, issueSlug(issue.Number, issue.Title));
    EXPECT_EQ(issue.Group, 1);
  }
}

// Each line feed becomes blanks around a CRLF, so every line gains trailing blanks and a carriage
// return and the next gains leading ones; the parse must come out identical. It also shows that "#
// Plan" and blank lines are ignored.
TEST(ParsePlan, CarriageReturnsAndSurroundingBlanksChangeNothing) {
  const std::string plain =
      "# Plan\n\n## Grupo 1\n\n- Issue #0001 - Set up CI\n- Issue #0002 - Fix #0001 parser\n\n"
      "## Grupo 2\n\n- Issue #0003 - Ship — depende de #0001, #0002\n";
  std::string messy;
  for (const char ch : plain) {
    if (ch == '\n') {
      messy += " \t\r\n\t ";
    } else {
      messy += ch;
    }
  }
  const auto a = ParsePlan(plain);
  const auto b = ParsePlan(messy);
  ASSERT_TRUE(a.IsOk());
  ASSERT_TRUE(b.IsOk());
  EXPECT_EQ(a.Unwrap(), b.Unwrap());
  EXPECT_EQ(Outline(a.Unwrap()), "1:[1 2] 2:[3]");
  EXPECT_EQ(a.Unwrap().Groups[1].Issues[0].Title, "Ship — depende de #0001, #0002");
}

// The slug keeps the title's own "#0009" as words, while Deps leaves out the issue's own number
// and keeps only 2.
TEST(ParsePlan, IssueFieldsCarryDepsAndSlug) {
  const auto result = ParsePlan("## Grupo 3\n- Issue #0009 - Fix #0009 and #0002\n");
  ASSERT_TRUE(result.IsOk());
  const Issue& issue = result.Unwrap().Groups[0].Issues[0];
  EXPECT_EQ(issue, (Issue{9, "0009-fix-0009-and-0002", "Fix #0009 and #0002", 3, {2}}));
}

// A reference is "#" plus exactly four digits, anywhere in the title: "#12345" gives 1234, "#123"
// and "# 0001" give nothing, and "##0005" and "#0000#0001" still match. Repeats and order are
// kept, and only the own number is left out.
TEST(ExtractDeps, KeepsRepeatsAndOrderButNotTheOwnNumber) {
  struct Case {
    const char* title;
    int64_t own;
    std::vector<int64_t> deps;
  };
  const Case kCases[] = {
      {"Fix #0004 and #0002, see #0002", 4, {2, 2}},
      {"#0007 before #0003", 1, {7, 3}},
      {"#12345", 1, {1234}},
      {"#123 and # 0001", 1, {}},
      {"##0005", 1, {5}},
      {"#0000#0001", 9, {0, 1}},
      {"", 1, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(extractDeps(c.title, c.own), c.deps);
  }
}

TEST(IssueSlug, FoldsCaseAndKeepsFourAsciiWords) {
  struct Case {
    int64_t number;
    const char* title;
    const char* slug;
  };
  const Case kCases[] = {
      {4, "Implement the new parser for plans", "0004-implement-the-new-parser"},
      {4, "Añadir Índice", "0004-aadir-ndice"},
      {4, "Fix: A/B test (part 2)", "0004-fix-ab-test-part"},
      {4, "Déjà vu", "0004-dj-vu"},
      {4, "", "0004-issue"},
      {4, "-- ,.! --", "0004-issue"},
      {4, "\u212Aelvin scale", "0004-kelvin-scale"},
      {4, "\u0130stanbul office", "0004-istanbul-office"},
      {4, "no\u00A0break space", "0004-nobreak-space"},
      {4, "Add login form — depende de #0003, #0007", "0004-add-login-form-depende"},
      {4, "a\vb", "0004-ab"},
      {4, "x\t\r\f\ny", "0004-x-y"},
      {4, "  - lead and trail -  ", "0004-lead-and-trail"},
      {4, "a - - b", "0004-a-b"},
      {4, "one two three four five six", "0004-one-two-three-four"},
      {4, "one-two three--four", "0004-one-two-three-four"},
      {4, "UPPER Case 42", "0004-upper-case-42"},
      {4,
       "ab\xFF"
       "cd \xE2\x80",
       "0004-abcd"},
      {12345, "X", "12345-x"},
      {7, "Fix #0007", "0007-fix-0007"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(issueSlug(c.number, c.title), c.slug);
  }
}

// Zero is padded like any other number, and five digits are not cut.
TEST(FormatIssueNum, PadsToFourDigitsAndKeepsLongerNumbers) {
  EXPECT_EQ(formatIssueNum(7), "0007");
  EXPECT_EQ(formatIssueNum(0), "0000");
  EXPECT_EQ(formatIssueNum(9999), "9999");
  EXPECT_EQ(formatIssueNum(12345), "12345");
}

// Groups are matched by number, not position, so both groups numbered 2 come back in order. Total
// is recounted from what is kept (3 + 2 = 5), ignoring the stale 99. A matching empty group is a
// success with Total 0; only a number that no group has fails.
TEST(FilterGroup, KeepsEveryGroupWithTheNumberAndRecountsTotal) {
  ParsedPlan plan;
  plan.Groups = {
      {1, "## Grupo 1", {MakeIssue(1)}},
      {2, "## Grupo 2", {MakeIssue(2), MakeIssue(3), MakeIssue(4)}},
      {3, "## Grupo 3", {}},
      {2, "## Grupo 2 again", {MakeIssue(5), MakeIssue(6)}},
  };
  plan.Total = 99;

  const auto two = FilterGroup(plan, 2);
  ASSERT_TRUE(two.IsOk());
  EXPECT_EQ(two.Unwrap().Groups, (std::vector<IssueGroup>{plan.Groups[1], plan.Groups[3]}));
  EXPECT_EQ(two.Unwrap().Total, 5);

  const auto empty = FilterGroup(plan, 3);
  ASSERT_TRUE(empty.IsOk());
  EXPECT_EQ(Outline(empty.Unwrap()), "3:[]");
  EXPECT_EQ(empty.Unwrap().Total, 0);

  const auto missing = FilterGroup(plan, 9);
  ASSERT_TRUE(missing.IsErr());
  EXPECT_EQ(missing.Error()->Message(), "group not found: 9");
}

// Branches take the slug under "issue/", and directories take the padded number under
// <root>/worktrees. Two issues numbered 12 with different slugs therefore get different branches
// but the same directory.
TEST(BuildWorktreeSpecs, BranchFromSlugAndDirectoryFromNumber) {
  const std::vector<Issue> issues = {
      MakeIssue(12, "0012-fix-login"),
      MakeIssue(7, "0007-x"),
      MakeIssue(12345, "12345-big"),
      MakeIssue(12, "0012-other"),
  };
  const std::vector<WorktreeSpec> specs = BuildWorktreeSpecs(issues, "/srv/repo");
  ASSERT_EQ(specs.size(), issues.size());
  const char* const kBranches[] = {"issue/0012-fix-login", "issue/0007-x", "issue/12345-big",
                                   "issue/0012-other"};
  const char* const kDirs[] = {"/srv/repo/worktrees/issue-0012", "/srv/repo/worktrees/issue-0007",
                               "/srv/repo/worktrees/issue-12345", "/srv/repo/worktrees/issue-0012"};
  for (size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(specs[i].Issue, issues[i]);
    EXPECT_EQ(specs[i].BranchName, kBranches[i]);
    EXPECT_EQ(specs[i].WorkDir, kDirs[i]);
  }
  EXPECT_THAT(BuildWorktreeSpecs({}, "/srv/repo"), IsEmpty());
}

// A name is accepted only as three or four digits, an optional lowercase letter, a dash, a
// non-empty rest and a final lowercase ".md"; the letter joins neither the number nor the slug.
// With no heading in the text the title falls back to the slug, and Group stays 0.
TEST(ParseIssueFiles, AcceptsOnlyNumberedMarkdownNames) {
  struct Case {
    std::string name;
    std::optional<int64_t> number;  // nullopt: refused
    std::string slug;
  };
  const Case kCases[] = {
      {"0012-fix-login.md", 12, "fix-login"},
      {"0012b-extra-checks.md", 12, "extra-checks"},
      {"012-setup.md", 12, "setup"},
      {"0000-zero.md", 0, "zero"},
      {"0012-notes.final.md", 12, "notes.final"},
      {"0012-.md.md", 12, ".md"},
      {"0012-añadir.md", 12, "añadir"},
      {"12-setup.md", std::nullopt, ""},
      {"12345-setup.md", std::nullopt, ""},
      {"0012_setup.md", std::nullopt, ""},
      {"0012B-setup.md", std::nullopt, ""},
      {"0012bc-setup.md", std::nullopt, ""},
      {"0012-.md", std::nullopt, ""},
      {"0012-setup.MD", std::nullopt, ""},
      {"0012-setup.md.bak", std::nullopt, ""},
      {"0012-a\nb.md", std::nullopt, ""},
      {"README.md", std::nullopt, ""},
      {"notes.md", std::nullopt, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Issue> issues = ParseIssueFiles({{c.name, "no heading\n"}});
    if (!c.number) {
      EXPECT_THAT(issues, IsEmpty());
      continue;
    }
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].Number, *c.number);
    EXPECT_EQ(issues[0].Slug, c.slug);
    EXPECT_EQ(issues[0].Title, c.slug);
    EXPECT_EQ(issues[0].Group, 0);
  }
}

// Only a line that starts exactly with "# " counts, and only within the first five lines; "## "
// lines are passed over. The first such heading gives the title, trimmed of trailing blanks,
// carriage return and Unicode blanks. An empty heading still ends the search with an empty title,
// and with no heading the slug is used.
TEST(ParseIssueFiles, TitleComesFromAHeadingInTheFirstFiveLines) {
  struct Case {
    const char* name;
    std::string text;
    std::string title;
  };
  const Case kCases[] = {
      {"trailing blanks trimmed", "# Fix login  \nbody\n", "Fix login"},
      {"second-level heading skipped", "## Context\n# Real title\n", "Real title"},
      {"heading on line five", "a\nb\nc\nd\n# Fifth\nmore\n", "Fifth"},
      {"heading on line six is too late", "a\nb\nc\nd\ne\n# Sixth\n", "fix-login"},
      {"empty heading stops the search", "# \n# Later\n", ""},
      {"blank before the marker", " # Indented\n", "fix-login"},
      {"no blank after the marker", "#Tight\n", "fix-login"},
      {"tab instead of blank", "#\tTab\n", "fix-login"},
      {"first heading wins", "# First\n# Second\n", "First"},
      {"carriage return and unicode blanks trimmed", "# \u00A0Spaced\u3000\r\n", "Spaced"},
      {"empty text", "", "fix-login"},
      {"heading without line feed", "# Only", "Only"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Issue> issues = ParseIssueFiles({{"0012-fix-login.md", c.text}});
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].Title, c.title);
  }
}

// Unlike extractDeps, each reference appears once, at its first place, and references inside code
// blocks or link targets still count; 12 is the own number and is left out.
TEST(ExtractAllDeps, EachReferenceOnceInOrderOfFirstOccurrence) {
  struct Case {
    const char* text;
    std::vector<int64_t> deps;
  };
  const Case kCases[] = {
      {"see #0005, then #0003, then #0005 again", {5, 3}},
      {"self #0012 and #0001", {1}},
      {"# Title #0007\n```\ncode #0008\n```\n[link](#0009)", {7, 8, 9}},
      {"#12345", {1234}},
      {"#123 only", {}},
      {"##0002", {2}},
      {"", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(extractAllDeps(c.text, 12), c.deps);
  }
}

// By these cases, a text with no marker is pending; "completado" in any case, or ✅ alone, marks it
// done; a pending marker ("pendiente" in any case, or 🟡) keeps it pending even after a done
// marker; and invalid bytes do not hide a marker.
TEST(IsIssuePending, FirstMatchingStatusMarkerDecides) {
  struct Case {
    const char* text;
    bool pending;
  };
  const Case kCases[] = {
      {"", true},
      {"# Plain issue\nno status at all\n", true},
      {"Estado: ✅ Completado\n", false},
      {"Estado: ✅ Completado\nQuedan cosas pendientes\n", true},
      {"Estado: PENDIENTE\n", true},
      {"Estado: PEND\u0130ENTE\n", true},
      {"🟡 en curso\n✅ parte 1\n", true},
      {"Todos completados", false},
      {"COMPLETADO", false},
      {"✅", false},
      {"\xFF completado \xC3", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isIssuePending(c.text), c.pending);
  }
}

// Only pending files with accepted names remain, in name order: 0001 is done, and README and draft
// are refused. Deps come from the whole text minus the own number, so "#0012b" counts as 12; it is
// dropped from 0012b's own issue, and 0020 keeps 12 only once.
TEST(ParseIssueFiles, KeepsPendingIssuesInNameOrder) {
  const IssueFiles files = {
      {"0001-setup.md", "# Set up\nEstado: ✅ Completado\n"},
      {"0012-fix-login.md", "# Fix login\nNeeds #0001 and #0005.\nEstado: pendiente\n"},
      {"0012b-extra-checks.md", "No heading. After #0012.\n"},
      {"0020-ship.md", "# Ship it\nAfter #0012, #0012b.\n🟡\n"},
      {"README.md", "# Readme #0001\n"},
      {"draft.md", "# Draft\n"},
  };
  const std::vector<Issue> issues = ParseIssueFiles(files);
  EXPECT_THAT(issues, ElementsAre(Issue{12, "fix-login", "Fix login", 0, {1, 5}},
                                  Issue{12, "extra-checks", "extra-checks", 0, {}},
                                  Issue{20, "ship", "Ship it", 0, {12}}));
  EXPECT_THAT(ParseIssueFiles({}), IsEmpty());
  // A done file and a refused name together give no issues.
  EXPECT_THAT(ParseIssueFiles({{"0001-setup.md", "completado"}, {"notes.md", ""}}), IsEmpty());
}

}  // namespace
}  // namespace core

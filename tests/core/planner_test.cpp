/*
 * Tests the dependency-level sort, the plan Markdown writer with its two helpers, and the trip
 * from issue files through the writer back into the plan parser. Small helpers turn
 * number-and-dependency specs into issues and render sorted groups as a compact outline string, so
 * most expectations are single string comparisons. WalkOutline is a slow reference that a
 * randomized test compares against the real sort on hundreds of generated backlogs. The round-trip
 * tests pin down what the parser recovers from the writer's output, which is not always exactly
 * what went in.
 */
#include "core/planner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/parser.hpp"

namespace core {
namespace {

// One issue to build: its number and the numbers it depends on, in the order given.
struct Spec {
  int64_t number;
  std::vector<int64_t> deps;
};

// Slug and title come from the position in specs, so issues sharing a number still compare
// unequal; Group keeps its default.
std::vector<Issue> MakeIssues(const std::vector<Spec>& specs) {
  std::vector<Issue> issues;
  for (size_t i = 0; i < specs.size(); ++i) {
    Issue issue;
    issue.Number = specs[i].number;
    issue.Slug = "s" + std::to_string(i);  // tells apart issues that share a number
    issue.Title = "Title " + std::to_string(i);
    issue.Deps = specs[i].deps;
    issues.push_back(std::move(issue));
  }
  return issues;
}

// "1:[5] 2:[12 20]": levels with the numbers of their issues, in order.
std::string Outline(const std::vector<IssueGroup>& groups) {
  std::vector<std::string> parts;
  for (const IssueGroup& g : groups) {
    std::vector<int64_t> numbers;
    for (const Issue& i : g.Issues) numbers.push_back(i.Number);
    parts.push_back(fmt::format("{}:[{}]", g.Number, fmt::join(numbers, " ")));
  }
  return fmt::format("{}", fmt::join(parts, " "));
}

// Turns a failed sort into "error: " plus its message, so success and failure cases sit in one
// table of expected strings.
std::string SortOutline(const std::vector<Spec>& specs) {
  const auto result = TopologicalSort(MakeIssues(specs));
  if (result.IsErr()) return "error: " + result.Error()->Message();
  return Outline(result.Unwrap());
}

// The level-by-level walk in its plainest form, one pass over all issues per level, as the
// yardstick for the linear sort.
std::string WalkOutline(const std::vector<Issue>& issues) {
  // Numbers not in the input count as already met, as in the absent-number case where issue 12
  // depending on 40 lands in level 1.
  std::set<int64_t> present;
  for (const Issue& i : issues) present.insert(i.Number);
  // Placement is tracked by number, so all issues sharing a number enter the same level together.
  std::set<int64_t> placed;
  std::vector<std::vector<int64_t>> levels;
  size_t left = issues.size();
  while (left > 0) {
    std::vector<int64_t> taken;
    // Readiness is judged against placed as it stood before this pass, because taken is merged
    // only after the loop; an issue whose dependency is taken in the same pass waits one more
    // level.
    for (const Issue& i : issues) {
      if (placed.count(i.Number)) continue;
      bool ready = true;
      for (const int64_t d : i.Deps) ready = ready && (!present.count(d) || placed.count(d));
      // The issue also waits for every dependency of each other issue with its number: with 12
      // needing 5, a second 12 needing nothing, and 5, level 1 takes only 5 and level 2 takes both
      // 12s.
      for (const Issue& j : issues) {
        if (j.Number != i.Number) continue;
        for (const int64_t d : j.Deps) ready = ready && (!present.count(d) || placed.count(d));
      }
      if (ready) taken.push_back(i.Number);
    }
    // No issue became ready, so the rest wait on a cycle or on issues inside one; they are listed
    // in input order, one entry per issue, so a shared number can appear twice.
    if (taken.empty()) {
      std::vector<int64_t> waiting;
      for (const Issue& i : issues) {
        if (!placed.count(i.Number)) waiting.push_back(i.Number);
      }
      return fmt::format("error: circular dependency detected among issues: [{}]",
                         fmt::join(waiting, " "));
    }
    std::sort(taken.begin(), taken.end());
    placed.insert(taken.begin(), taken.end());
    // Counts issues, not numbers: a level holding two issues numbered 12 removes two from left.
    left -= taken.size();
    levels.push_back(std::move(taken));
  }
  std::vector<std::string> parts;
  for (size_t l = 0; l < levels.size(); ++l) {
    parts.push_back(fmt::format("{}:[{}]", l + 1, fmt::join(levels[l], " ")));
  }
  return fmt::format("{}", fmt::join(parts, " "));
}

// A cycle fails the whole sort even after earlier levels were placed: in the "cycle after placed
// levels" row, 1 and then 4 are placed before 2 and 3 stall, yet only the error comes back.
TEST(TopologicalSort, LevelsAndFailures) {
  struct Case {
    const char* name;
    std::vector<Spec> specs;
    std::string outline;
  };
  const Case kCases[] = {
      {"single issue", {{1, {}}}, "1:[1]"},
      {"chain through two dependencies",
       {{20, {12, 5}}, {12, {5}}, {5, {}}},
       "1:[5] 2:[12] 3:[20]"},
      {"independent issues sorted by number", {{15, {}}, {3, {}}, {8, {}}}, "1:[3 8 15]"},
      {"dependency on an absent number is ignored", {{12, {40}}}, "1:[12]"},
      {"diamond", {{4, {2, 3}}, {2, {1}}, {3, {1}}, {1, {}}}, "1:[1] 2:[2 3] 3:[4]"},
      {"entry listed twice", {{2, {1, 1}}, {1, {}}}, "1:[1] 2:[2]"},
      {"shared number takes one level", {{20, {12}}, {12, {}}, {12, {}}}, "1:[12 12] 2:[20]"},
      {"shared number waits for either issue's dependency",
       {{12, {5}}, {12, {}}, {5, {}}, {30, {12}}},
       "1:[5] 2:[12 12] 3:[30]"},
      {"cycle lists every waiting issue in input order",
       {{7, {3}}, {1, {}}, {3, {4}}, {4, {3}}},
       "error: circular dependency detected among issues: [7 3 4]"},
      {"self dependency is a cycle",
       {{6, {}}, {5, {5}}},
       "error: circular dependency detected among issues: [5]"},
      {"cycle after placed levels",
       {{1, {}}, {2, {1, 3}}, {3, {2}}, {4, {1}}},
       "error: circular dependency detected among issues: [2 3]"},
      {"shared number in a cycle is listed per issue",
       {{9, {8}}, {8, {9}}, {9, {}}},
       "error: circular dependency detected among issues: [9 8 9]"},
      {"empty list", {}, "error: no issues to sort"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SortOutline(c.specs), c.outline);
  }
}

TEST(TopologicalSort, CopiesIssuesWithTheirLevelAndKeepsInputOrderForSharedNumbers) {
  // Issue 12 appears twice and only the first copy needs 3, so 1 and 3 form level 1 and both 12s
  // form level 2.
  const std::vector<Issue> issues = MakeIssues({{12, {3}}, {3, {}}, {12, {}}, {1, {}}});
  const auto result = TopologicalSort(issues);
  ASSERT_TRUE(result.IsOk());
  const std::vector<IssueGroup>& groups = result.Unwrap();
  ASSERT_EQ(Outline(groups), "1:[1 3] 2:[12 12]");
  for (const IssueGroup& g : groups) {
    EXPECT_EQ(g.Name, "");
    for (const Issue& i : g.Issues) EXPECT_EQ(i.Group, g.Number);
  }
  // Expected copies are the inputs with only Group changed, so any other altered field, or a swap
  // of the two 12s, breaks the equality.
  Issue first = issues[0];
  first.Group = 2;
  Issue second = issues[2];
  second.Group = 2;
  EXPECT_EQ(groups[1].Issues, (std::vector<Issue>{first, second}));
  // The sort returns copies: the caller's issues keep their default Group of 0.
  EXPECT_EQ(issues[0].Group, 0);
}

// Random backlogs with shared numbers, absent numbers, repeats, self references and cycles.
TEST(TopologicalSort, MatchesThePlainLevelWalk) {
  std::mt19937 rng(20240611);
  int cycles = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // At least one issue per round, because the empty case is an error from the sort but an empty
    // string from WalkOutline.
    const int count = 1 + static_cast<int>(rng() % 30);
    std::vector<Spec> specs;
    for (int i = 0; i < count; ++i) {
      // Numbers 0 to 39 among up to 30 issues make shared numbers common, and dependencies up to
      // 44 include numbers that never exist.
      Spec s{static_cast<int64_t>(rng() % 40), {}};
      const int deps = static_cast<int>(rng() % 4);
      for (int d = 0; d < deps; ++d) {
        const int64_t dep = static_cast<int64_t>(rng() % 45);
        // Mostly point to smaller numbers so that most rounds sort rather than fail.
        if (dep < s.number || rng() % 10 == 0) s.deps.push_back(dep);
      }
      specs.push_back(std::move(s));
    }
    const std::vector<Issue> issues = MakeIssues(specs);
    const std::string expected = WalkOutline(issues);
    if (expected.starts_with("error")) ++cycles;
    EXPECT_EQ(SortOutline(specs), expected);
  }
  // More than 20 of the 400 rounds must hit a cycle, and fewer than 380 means more than 20 must
  // sort, so both paths are exercised.
  EXPECT_GT(cycles, 20);
  EXPECT_LT(cycles, 380);
}

// The specs run from 9999 down to 1, each needing the number below it, so level n holds only issue
// n; ASSERT inside the loop stops at the first mismatch instead of reporting thousands.
TEST(TopologicalSort, LongChainGivesOneLevelPerIssue) {
  constexpr int64_t kCount = 9999;
  std::vector<Spec> specs;
  for (int64_t n = kCount; n >= 1; --n)
    specs.push_back({n, n > 1 ? std::vector<int64_t>{n - 1} : std::vector<int64_t>{}});
  const auto result = TopologicalSort(MakeIssues(specs));
  ASSERT_TRUE(result.IsOk());
  const std::vector<IssueGroup>& groups = result.Unwrap();
  ASSERT_EQ(groups.size(), static_cast<size_t>(kCount));
  for (int64_t level = 1; level <= kCount; ++level) {
    const IssueGroup& g = groups[static_cast<size_t>(level - 1)];
    ASSERT_EQ(g.Number, level);
    ASSERT_EQ(g.Issues.size(), 1u);
    ASSERT_EQ(g.Issues[0].Number, level);
  }
}

std::string Render(const std::vector<IssueGroup>& groups) { return GeneratePlanMarkdown(groups); }

// Builds a group with the given number and that many issues, numbered from 1, titled T and without
// dependencies, for tests where only counts matter.
IssueGroup GroupOf(int64_t number, int issues) {
  IssueGroup g;
  g.Number = number;
  for (int i = 0; i < issues; ++i) {
    Issue issue;
    issue.Number = i + 1;
    issue.Title = "T";
    g.Issues.push_back(issue);
  }
  return g;
}

// Issue is built as number, slug, title, group, dependencies; the slug, the Group of 77 and the
// group Name never reach the output, while the heading uses the group Number and issue numbers are
// padded to four digits.
TEST(GeneratePlanMarkdown, WritesTheDocumentByteForByte) {
  IssueGroup group = GroupOf(1, 0);
  group.Issues.push_back(Issue{12, "ignored-slug", "Add login form", 77, {3, 7}});
  group.Name = "ignored name";
  EXPECT_EQ(Render({group}),
            "# Plan de Ejecución Paralela\n"
            "\n"
            "Generado automáticamente. Total: 1 issues en 1 grupos.\n"
            "\n"
            "## Grupo 1\n"
            "\n"
            "- Issue #0012 - Add login form — depende de #0003, #0007\n"
            "\n"
            "## Resumen\n"
            "\n"
            "| Métrica | Valor |\n"
            "|---------|-------|\n"
            "| Issues totales | 1 |\n"
            "| Grupos paralelos | 1 |\n"
            "| Ahorro estimado | 0% |\n");
}

// With no issues the savings row is left out, as it also is for groups that hold none.
TEST(GeneratePlanMarkdown, EmptyListHasNoGroupsAndNoSavingsRow) {
  EXPECT_EQ(Render({}),
            "# Plan de Ejecución Paralela\n\n"
            "Generado automáticamente. Total: 0 issues en 0 grupos.\n\n"
            "## Resumen\n\n"
            "| Métrica | Valor |\n"
            "|---------|-------|\n"
            "| Issues totales | 0 |\n"
            "| Grupos paralelos | 0 |\n");
}

TEST(GeneratePlanMarkdown, GroupsWithoutIssuesKeepTheirHeadings) {
  const std::string doc = Render({GroupOf(1, 0), GroupOf(2, 0)});
  // A heading is followed by a blank line and then the blank line that closes the group, so an
  // empty group leaves two empty lines before the next heading.
  EXPECT_THAT(doc, ::testing::HasSubstr("grupos.\n\n## Grupo 1\n\n\n## Grupo 2\n\n\n## Resumen\n"));
  EXPECT_THAT(doc, ::testing::Not(::testing::HasSubstr("Ahorro")));
}

TEST(GeneratePlanMarkdown, SavingsFigureTruncatesTowardZero) {
  struct Case {
    std::vector<int> sizes;
    const char* row;  // nullptr: no savings row
  };
  // Every row fits (issues - groups) * 100 / issues, truncated: {3, 2, 2} is 7 issues in 3 groups,
  // 400 / 7 = 57.14, written 57; more groups than issues go negative, as {1, 0} gives (1 - 2) *
  // 100 / 1 = -100.
  const Case kCases[] = {
      {{1, 0}, "| Ahorro estimado | -100% |\n"},
      {{1}, "| Ahorro estimado | 0% |\n"},
      {{2, 1}, "| Ahorro estimado | 33% |\n"},
      {{3, 2, 2}, "| Ahorro estimado | 57% |\n"},
      {{10}, "| Ahorro estimado | 90% |\n"},
      {{40, 20, 10, 10, 10, 5, 5}, "| Ahorro estimado | 93% |\n"},
      {{1, 0, 0, 0}, "| Ahorro estimado | -300% |\n"},
      {{0, 0}, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.sizes, ",")));
    std::vector<IssueGroup> groups;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      groups.push_back(GroupOf(static_cast<int64_t>(i + 1), c.sizes[i]));
    }
    const std::string doc = Render(groups);
    const size_t row = doc.find("| Ahorro estimado |");
    if (c.row == nullptr) {
      EXPECT_EQ(row, std::string::npos);
    } else {
      ASSERT_NE(row, std::string::npos);
      // Comparing the whole tail also checks that the savings row is the last line of the
      // document.
      EXPECT_EQ(doc.substr(row), c.row);
    }
  }
}

TEST(GeneratePlanMarkdown, IssueLineForms) {
  struct Case {
    Issue issue;
    const char* line;
  };
  // An empty title still leaves the space after the dash, repeated and self dependencies are all
  // written, numbers longer than four digits keep every digit, and spaces around the title are
  // kept.
  const Case kCases[] = {
      {{12, "", "", 0, {}}, "- Issue #0012 - \n"},
      {{3, "", "Repeat", 0, {3, 3}}, "- Issue #0003 - Repeat — depende de #0003, #0003\n"},
      {{12345, "", "Big", 0, {99999}}, "- Issue #12345 - Big — depende de #99999\n"},
      {{1, "", "  spaced  ", 0, {}}, "- Issue #0001 -   spaced  \n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    IssueGroup g = GroupOf(4, 0);
    g.Issues.push_back(c.issue);
    // The trailing newline checks that the issue line is followed by the blank line that ends the
    // group.
    EXPECT_THAT(Render({g}), ::testing::HasSubstr(std::string("## Grupo 4\n\n") + c.line + "\n"));
  }
}

TEST(FormatDeps, JoinsFourDigitReferences) {
  EXPECT_EQ(formatDeps({}), "");
  EXPECT_EQ(formatDeps({3}), "#0003");
  EXPECT_EQ(formatDeps({3, 7, 3}), "#0003, #0007, #0003");
  EXPECT_EQ(formatDeps({12345}), "#12345");
}

TEST(CountIssues, SumsAllGroups) {
  EXPECT_EQ(countIssues({}), 0);
  EXPECT_EQ(countIssues({GroupOf(1, 2), GroupOf(2, 0), GroupOf(3, 5)}), 7);
}

TEST(PlanRoundTrip, ReadsBackWhatWasWritten) {
  IssueGroup one = GroupOf(1, 0);
  one.Issues = {
      Issue{12, "x", "Add login form", 0, {3, 7}},
      Issue{13, "x", "  Implement the new parser for plans  ", 0, {}},
      Issue{14, "x", "", 0, {}},
  };
  IssueGroup two = GroupOf(2, 0);
  two.Issues = {Issue{9, "x", "Fix #0009 and #0002", 0, {5, 2}}};
  // The parser keeps the dependency suffix inside the title, trims title spaces, names each group
  // by its heading line and sets each issue's Group to its group number.
  const auto result = ParsePlan(GeneratePlanMarkdown({one, two}));
  ASSERT_TRUE(result.IsOk());
  const ParsedPlan& plan = result.Unwrap();
  EXPECT_EQ(plan.Total, 4);
  ASSERT_EQ(plan.Groups.size(), 2u);
  EXPECT_EQ(plan.Groups[0].Number, 1);
  EXPECT_EQ(plan.Groups[0].Name, "## Grupo 1");
  EXPECT_EQ(plan.Groups[1].Name, "## Grupo 2");
  // Slugs are the four-digit number plus at most four lowercased title words with punctuation
  // dropped, or issue when the title is empty.
  EXPECT_THAT(
      plan.Groups[0].Issues,
      ::testing::ElementsAre(
          Issue{12,
                "0012-add-login-form-depende",
                "Add login form — depende de #0003, #0007",
                1,
                {3, 7}},
          Issue{13, "0013-implement-the-new-parser", "Implement the new parser for plans", 1, {}},
          Issue{14, "0014-issue", "", 1, {}}));
  // Dependencies are every four-digit reference on the line except the issue's own number, in
  // order of appearance: the title's #0002 comes before the suffix's #0005 and #0002.
  EXPECT_THAT(plan.Groups[1].Issues,
              ::testing::ElementsAre(Issue{9,
                                           "0009-fix-0009-and-0002",
                                           "Fix #0009 and #0002 — depende de #0005, #0002",
                                           2,
                                           {2, 5, 2}}));
}

TEST(PlanRoundTrip, IssueFilesToPlanAndBack) {
  const IssueFiles files = {
      {"0001-setup.md", "# Set up CI\n"},
      {"0002-parser.md", "# Parser\nNeeds #0001.\n"},
      {"0003-done.md", "# Done\n✅ completado\n"},
      {"0004-ship.md", "# Ship\nAfter #0002 and #0003.\n"},
      {"0005-docs.md", "Docs for #0001\n"},
  };
  // Numbers come from file name prefixes and titles from a leading heading, or from the name after
  // the number when there is none, as 0005 shows; the completed file is dropped, so 0004's need of
  // 0003 counts as absent and 0004 lands in level 3 after 0002.
  const auto groups = TopologicalSort(ParseIssueFiles(files));
  ASSERT_TRUE(groups.IsOk());
  const auto plan = ParsePlan(GeneratePlanMarkdown(groups.Unwrap()));
  ASSERT_TRUE(plan.IsOk());
  std::vector<std::string> lines;
  for (const IssueGroup& g : plan.Unwrap().Groups) {
    for (const Issue& i : g.Issues) {
      lines.push_back(
          fmt::format("{} {} {} [{}]", g.Number, i.Slug, i.Title, fmt::join(i.Deps, " ")));
    }
  }
  EXPECT_THAT(lines, ::testing::ElementsAre(
                         "1 0001-set-up-ci Set up CI []",
                         "2 0002-parser-depende-de-0001 Parser — depende de #0001 [1]",
                         "2 0005-docs-depende-de-0001 docs — depende de #0001 [1]",
                         "3 0004-ship-depende-de-0002 Ship — depende de #0002, #0003 [2 3]"));
}

}  // namespace
}  // namespace core

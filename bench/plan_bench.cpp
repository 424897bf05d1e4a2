// Plan building and plan reading at backlog sizes far beyond real ones, to show that the cost per
// issue stays flat whatever the shape of the dependencies.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/parser.hpp"
#include "core/planner.hpp"

namespace {

// In every shape, dependencies point only to lower numbers, so no generated backlog ever holds a
// cycle. `kWide` gives one level, `kChain` gives one level per issue, and `kRandomDag` gives
// something in between.
enum class Shape { kWide, kChain, kRandomDag };

constexpr std::string_view kFiller =
    "The parser keeps the plan readable by hand, so every line it writes must also read back "
    "the same way. Tests cover the edge cases listed in the task, and the change stays within "
    "the module boundaries described in the design notes for this backlog item.\n";

// The result for issue `number` depends on the shared generator state, so the order of calls fixes
// each backlog. For `kRandomDag`, issue 5 gets one to four references, each drawn from 1..4.
std::vector<int64_t> DepsFor(Shape shape, int64_t number, std::mt19937_64& rng) {
  switch (shape) {
    case Shape::kWide:
      return {};
    case Shape::kChain:
      return number > 1 ? std::vector<int64_t>{number - 1} : std::vector<int64_t>{};
    case Shape::kRandomDag: {
      std::vector<int64_t> deps;
      if (number == 1) return deps;
      // `rng() % 4` is 0..3, so each issue after the first gets between one and four references.
      const auto count = 1 + rng() % 4;
      for (uint64_t k = 0; k < count; ++k) {
        // The same number can be drawn twice. `extractAllDeps` keeps each reference once, so
        // repeats only cost parsing time.
        deps.push_back(1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(number - 1)));
      }
      return deps;
    }
  }
  // Reached only for a value outside the three enumerators.
  return {};
}

// About 2 KB per file: a title, a status line, body text and the dependency references.
core::IssueFiles MakeBacklog(Shape shape, int64_t count) {
  // A fixed seed gives the same random DAG for a given count on every run, in both benchmarks that
  // use it.
  std::mt19937_64 rng(42);
  core::IssueFiles files;
  for (int64_t n = 1; n <= count; ++n) {
    // `titleHeading` looks for the first "# " line among the first five lines.
    std::string text = fmt::format("# Implement backlog item {} of the plan\n\n", n);
    // The pending marker makes `isIssuePending` keep every file. Without it, `ParseIssueFiles`
    // would drop issues and the counts would not match `state.range(0)`.
    text += "Estado: 🟡 pendiente\n\n## Contexto\n\n";
    while (text.size() < 1800) text += kFiller;
    text += "\n## Dependencias\n\n";
    // Four-digit padding matches the `#(\d{4})` reference pattern. Counts up to 9999 also stay
    // inside the 10000-bit set of `extractAllDeps`.
    for (const int64_t dep : DepsFor(shape, n, rng))
      text += fmt::format("- Depends on #{:04d}\n", dep);
    // The name fits the issue-file pattern of digits, hyphen, name and ".md". Zero padding makes
    // the map's name order equal number order.
    files.emplace(fmt::format("{:04d}-backlog-item-{}.md", n, n), std::move(text));
  }
  return files;
}

// The backlog is built once, outside the timed loop. Each iteration then parses, sorts and renders
// the whole plan.
void BM_BuildPlan(benchmark::State& state, Shape shape) {
  const core::IssueFiles files = MakeBacklog(shape, state.range(0));
  size_t levels = 0;
  for (auto _ : state) {
    const std::vector<core::Issue> issues = core::ParseIssueFiles(files);
    const auto groups = core::TopologicalSort(issues);
    // The shapes here never produce a cycle or an empty input, so this only reports a broken
    // planner.
    if (groups.IsErr()) {
      state.SkipWithError(groups.Error()->Message().c_str());
      return;
    }
    // For example, 1000 issues give 1 level in the wide shape and 1000 in the chain.
    levels = groups.Unwrap().size();
    benchmark::DoNotOptimize(core::GeneratePlanMarkdown(groups.Unwrap()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["levels"] = static_cast<double>(levels);
  // An iteration-invariant rate gives issues per second. `kInvert` turns that into seconds per
  // issue, the flat figure the benchmark is meant to show.
  state.counters["per_issue"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The sort alone, where the shape of the dependencies matters most.
void BM_Sort(benchmark::State& state, Shape shape) {
  // The issues are parsed once here, so only `TopologicalSort` is timed, including its copying of
  // issues into groups.
  const std::vector<core::Issue> issues = core::ParseIssueFiles(MakeBacklog(shape, state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(core::TopologicalSort(issues));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["per_issue"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A plan of `count` issues in groups of 100, each title long and ending in a dependency tail.
std::string MakePlan(int64_t count) {
  std::string plan = "# Plan de Ejecución Paralela\n\n";
  for (int64_t n = 1; n <= count; ++n) {
    // This opens a group every hundred issues: n = 1 opens group 1 and n = 101 opens group 2.
    if (n % 100 == 1) plan += fmt::format("## Grupo {}\n\n", n / 100 + 1);
    // The references n/2+1 and n/3+1 can equal n itself, as at n = 1, and `extractDeps` leaves
    // those out.
    plan += fmt::format(
        "- Issue #{:04d} - Rework the Añadir Índice flow so the settings page, the export "
        "dialog and the nightly report share one validated model of item {} — depende de "
        "#{:04d}, #{:04d}\n",
        n, n, n / 2 + 1, n / 3 + 1);
    // A blank line follows each full hundred.
    if (n % 100 == 0) plan += "\n";
  }
  return plan;
}

void BM_ReadPlan(benchmark::State& state) {
  const std::string plan = MakePlan(state.range(0));
  for (auto _ : state) {
    const auto parsed = core::ParsePlan(plan);
    // `BuildWorktreeSpecs` takes its issues by value, so each group's issues are copied on every
    // call.
    for (const core::IssueGroup& group : parsed.Unwrap().Groups) {
      benchmark::DoNotOptimize(core::BuildWorktreeSpecs(group.Issues, "/srv/repo"));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // Bytes give the parse throughput alongside the per-issue cost.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(plan.size()));
  state.counters["per_issue"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 9999 is the largest four-digit issue number.
BENCHMARK_CAPTURE(BM_BuildPlan, wide, Shape::kWide)
    ->Arg(1000)
    ->Arg(9999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildPlan, chain, Shape::kChain)
    ->Arg(1000)
    ->Arg(9999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildPlan, random_dag, Shape::kRandomDag)
    ->Arg(1000)
    ->Arg(9999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, wide, Shape::kWide)->Arg(1000)->Arg(9999)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sort, chain, Shape::kChain)
    ->Arg(1000)
    ->Arg(9999)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sort, random_dag, Shape::kRandomDag)
    ->Arg(1000)
    ->Arg(9999)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadPlan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies `main` and runs every registered benchmark.
BENCHMARK_MAIN();

/*
 * Turns issues into dependency levels and renders them as the plan document. `TopologicalSort`
 * gives each distinct issue number one slot and counts, per slot, the dependencies that name a
 * known number. It stores members and waiters in compressed buckets, then releases slots level by
 * level. `GeneratePlanMarkdown` writes group headings and issue lines in the shape the plan parser
 * reads back, followed by a summary table.
 */
#include "core/planner.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/parser.hpp"
#include "tamsel/core/slice.hpp"

namespace core {
namespace {

// Compressed adjacency: the entries of key k are items[start[k] .. start[k + 1]).
struct Buckets {
  // `start` holds keys + 1 offsets: `start[0]` is 0 and the last offset equals `items.size()`.
  std::vector<std::size_t> start;
  std::vector<std::size_t> items;

  const std::size_t* begin(std::size_t key) const { return items.data() + start[key]; }
  const std::size_t* end(std::size_t key) const { return items.data() + start[key + 1]; }
};

// Groups `pairs` (key, item) by key, keeping the order of the pairs inside each key.
Buckets bucketize(std::size_t keys, const std::vector<std::pair<std::size_t, std::size_t>>& pairs) {
  // This is a counting sort. With 3 keys and pairs (2,a), (0,b), (2,c), the counts [0,1,0,2]
  // become the offsets [0,1,1,3], and `items` becomes b, a, c.
  Buckets b;
  b.start.assign(keys + 1, 0);
  for (const auto& [key, item] : pairs) ++b.start[key + 1];
  for (std::size_t k = 0; k < keys; ++k) b.start[k + 1] += b.start[k];
  b.items.resize(pairs.size());
  // `fill` is the next free position for each key, starting at that key's offset.
  std::vector<std::size_t> fill(b.start.begin(), b.start.end() - 1);
  for (const auto& [key, item] : pairs) b.items[fill[key]++] = item;
  return b;
}

// This lists every unplaced issue in input order, including issues only blocked behind a cycle.
// Issues sharing a number each appear.
tamsel::Error cycleError(const std::vector<Issue>& issues, const std::vector<std::size_t>& slotOf,
                         const std::vector<bool>& placed) {
  std::vector<int64_t> waiting;
  for (std::size_t i = 0; i < issues.size(); ++i) {
    if (!placed[slotOf[i]]) waiting.push_back(issues[i].Number);
  }
  return tamsel::Error(
      fmt::format("circular dependency detected among issues: [{}]", fmt::join(waiting, " ")));
}

}  // namespace

// Kahn's walk over issue numbers rather than issues: issues sharing a number share one slot,
// one open count and one level, and each dependency entry is counted and released once.
tamsel::Result<std::vector<IssueGroup>> TopologicalSort(const std::vector<Issue>& issues) {
  if (issues.empty()) return tamsel::Error("no issues to sort");

  std::unordered_map<int64_t, std::size_t> slotByNumber;
  slotByNumber.reserve(issues.size());
  std::vector<std::size_t> slotOf(issues.size());
  std::vector<int64_t> numberOf;
  std::vector<std::pair<std::size_t, std::size_t>> members;
  members.reserve(issues.size());
  for (std::size_t i = 0; i < issues.size(); ++i) {
    // The first issue with a number takes the next slot, and later issues with the same number
    // share it.
    const auto [it, added] = slotByNumber.try_emplace(issues[i].Number, numberOf.size());
    if (added) numberOf.push_back(issues[i].Number);
    slotOf[i] = it->second;
    members.emplace_back(it->second, i);
  }
  const std::size_t slots = numberOf.size();

  std::vector<std::size_t> open(slots, 0);
  std::vector<std::pair<std::size_t, std::size_t>> releases;
  // Each dependency entry adds one open count and one release pair, so repeated entries balance
  // out. A dependency on the slot's own number is never released and ends as a cycle.
  for (std::size_t i = 0; i < issues.size(); ++i) {
    for (const int64_t dep : issues[i].Deps) {
      const auto it = slotByNumber.find(dep);
      // Numbers not among the issues are ignored, so they never block anything.
      if (it == slotByNumber.end()) continue;
      ++open[slotOf[i]];
      releases.emplace_back(it->second, slotOf[i]);
    }
  }
  const Buckets issuesOf = bucketize(slots, members);
  const Buckets waitersOn = bucketize(slots, releases);

  std::vector<std::size_t> ready;
  for (std::size_t s = 0; s < slots; ++s) {
    if (open[s] == 0) ready.push_back(s);
  }

  std::vector<IssueGroup> groups;
  std::vector<bool> placed(slots, false);
  std::vector<std::size_t> next;
  std::size_t placedIssues = 0;
  // Each level places at least one slot, and every slot has at least one issue, so the loop ends.
  for (int64_t level = 1; placedIssues < issues.size(); ++level) {
    if (ready.empty()) return cycleError(issues, slotOf, placed);
    // Slot numbers are distinct, so this order is total.
    std::sort(ready.begin(), ready.end(),
              [&numberOf](std::size_t a, std::size_t b) { return numberOf[a] < numberOf[b]; });

    IssueGroup group;
    group.Number = level;
    for (const std::size_t s : ready) {
      placed[s] = true;
      for (const std::size_t* i = issuesOf.begin(s); i != issuesOf.end(s); ++i) {
        // The input is const, so each issue is copied with its `Group` set to the level.
        Issue copy = issues[*i];
        copy.Group = level;
        group.Issues.push_back(std::move(copy));
      }
    }
    placedIssues += group.Issues.size();
    groups.push_back(std::move(group));

    next.clear();
    for (const std::size_t s : ready) {
      for (const std::size_t* w = waitersOn.begin(s); w != waitersOn.end(s); ++w) {
        // A slot reaches zero only after its last dependency is placed, so its level is its
        // longest dependency path plus one. For example, in the chain 1←2←3 the levels are 1, 2
        // and 3.
        if (--open[*w] == 0) next.push_back(*w);
      }
    }
    ready.swap(next);
  }
  return tamsel::Ok(std::move(groups));
}

std::string GeneratePlanMarkdown(const std::vector<IssueGroup>& groups) {
  const int64_t total = countIssues(groups);
  const auto groupCount = static_cast<int64_t>(groups.size());

  std::string out;
  // The reserve assumes roughly 96 bytes per issue line.
  out.reserve(256 + static_cast<std::size_t>(total) * 96);
  auto sink = std::back_inserter(out);
  out += "# Plan de Ejecución Paralela\n\n";
  fmt::format_to(sink, "Generado automáticamente. Total: {} issues en {} grupos.\n\n", total,
                 groupCount);
  for (const IssueGroup& group : groups) {
    fmt::format_to(sink, "## Grupo {}\n\n", group.Number);
    for (const Issue& issue : group.Issues) {
      fmt::format_to(sink, "- Issue #{:04d} - {}", issue.Number, issue.Title);
      if (!issue.Deps.empty()) fmt::format_to(sink, " — depende de {}", formatDeps(issue.Deps));
      out += '\n';
    }
    out += '\n';
  }
  out += "## Resumen\n\n";
  out += "| Métrica | Valor |\n";
  out += "|---------|-------|\n";
  fmt::format_to(sink, "| Issues totales | {} |\n", total);
  fmt::format_to(sink, "| Grupos paralelos | {} |\n", groupCount);
  // The percentage uses integer division: 10 issues in 4 groups give 60%.
  if (groupCount != 0 && total > 0) {
    fmt::format_to(sink, "| Ahorro estimado | {}% |\n", (total - groupCount) * 100 / total);
  }
  return out;
}

std::string formatDeps(const std::vector<int64_t>& deps) {
  // An empty list gives an empty string; `GeneratePlanMarkdown` calls this only for non-empty
  // lists.
  const std::vector<std::string> refs =
      tamsel::MapSlice(deps, [](int64_t n) { return "#" + formatIssueNum(n); });
  return fmt::format("{}", fmt::join(refs, ", "));
}

}  // namespace core

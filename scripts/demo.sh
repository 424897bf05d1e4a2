#!/usr/bin/env bash
# Installs what is needed, builds parallel-exec, and runs it on a copy of the example backlog in
# a fresh git repository: -sort, -dry-run, then a real run with the stand-in agent
# examples/claude in place of the coding agent.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$top/build/release" parallel-exec
tool=$top/build/release/parallel-exec

repo=$(mktemp -d)
cp -r "$top/examples/backlog/." "$repo"
cd "$repo"
git init -q -b master .
git config user.name "Example User"
git config user.email "user@example.com"
git add -A
git commit -q -m "Example backlog"

echo "== $tool -sort   (in $repo)"
"$tool" -sort
echo
echo "== PARALLEL_EXECUTION_ORDER.md"
cat PARALLEL_EXECUTION_ORDER.md
echo
echo "== $tool -dry-run"
"$tool" -dry-run
echo
echo "== $tool   (with the stand-in agent examples/claude)"
PATH="$top/examples:$PATH" "$tool"
echo
echo "== git log --graph"
git log --graph --oneline

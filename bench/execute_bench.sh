#!/usr/bin/env bash
# The cost of a real run beside git's and the agents': a 3-group x 4-issue plan whose agents
# sleep 0.5 s and commit a file, run by parallel-exec and by a plain bash script that issues the
# same git commands with the agents as background jobs. The two alternate over several runs,
# each in a fresh copy of one repository; the medians are printed.
# Usage: bench/execute_bench.sh <path to parallel-exec> [runs]
set -euo pipefail
tool=$(realpath "$1")
runs=${2:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/template"
cat >"$work/bin/claude" <<'AGENT'
#!/usr/bin/env bash
[[ $2 =~ dev/issues/([0-9]{4}) ]] && n=${BASH_REMATCH[1]}
cd "$4" && sleep 0.5 && echo "$n" >"work-$n.txt" && git add "work-$n.txt" && git commit -q -m "issue $n"
AGENT
chmod +x "$work/bin/claude"

cd "$work/template"
git init -q -b master .
git config user.name Bench && git config user.email bench@example.com
echo seed >seed.txt && git add seed.txt && git commit -q -m seed
{
  for g in 1 2 3; do
    echo "## Grupo $g"
    for i in 1 2 3 4; do printf -- '- Issue #%04d - Task %d of group %d\n' $((g * 10 + i)) "$i" "$g"; done
  done
} >PARALLEL_EXECUTION_ORDER.md

# What parallel-exec does, command for command, with no tool of its own around it.
plain() {
  local root=$PWD
  for g in 1 2 3; do
    local ns=() n
    for i in 1 2 3 4; do ns+=("$(printf %04d $((g * 10 + i)))"); done
    mkdir -p "$root/worktrees"
    for n in "${ns[@]}"; do
      git -C "$root" fetch origin master >/dev/null 2>&1 || true
      git -C "$root" worktree add -b "issue/$n-task" "$root/worktrees/issue-$n" master >/dev/null 2>&1
    done
    for n in "${ns[@]}"; do
      claude -p "Read the issue file dev/issues/$n-*.md" --cwd "$root/worktrees/issue-$n" >/dev/null 2>&1 &
    done
    wait
    for n in "${ns[@]}"; do
      git -C "$root" checkout master >/dev/null 2>&1
      git -C "$root" merge --no-ff -m "merge: issue/$n-task — parallel execution" "issue/$n-task" >/dev/null 2>&1
    done
    for n in "${ns[@]}"; do git -C "$root" worktree remove --force "$root/worktrees/issue-$n" >/dev/null 2>&1; done
  done
  git -C "$root" worktree prune && rmdir "$root/worktrees"
}

median() { sort -n | awk '{a[NR]=$1} END{print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
export PATH="$work/bin:$PATH"
: >"$work/tool.t"
: >"$work/plain.t"
for ((r = 0; r < runs; r++)); do
  for kind in tool plain; do
    rm -rf "$work/repo" && cp -r "$work/template" "$work/repo" && cd "$work/repo"
    t0=$EPOCHREALTIME
    if [ $kind = tool ]; then "$tool" >/dev/null; else plain; fi
    t1=$EPOCHREALTIME
    [ "$(git rev-list --min-parents=2 --count master)" = 12 ] || { echo "$kind: merges missing" >&2; exit 1; }
    echo "$t1 - $t0" | bc -l >>"$work/$kind.t"
  done
done
t=$(median <"$work/tool.t") p=$(median <"$work/plain.t")
printf 'parallel-exec median %.3fs  plain bash median %.3fs  ratio %.3f\n' "$t" "$p" "$(echo "$t / $p" | bc -l)"

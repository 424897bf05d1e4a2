#!/usr/bin/env bash
# Whole-process costs of parallel-exec against the I/O it cannot avoid, alternating the two
# commands of each pair over several runs and printing their medians:
#   -sort on 9,999 issue files      vs reading the same files;
#   -dry-run on a 10,000-issue plan vs cat of the plan plus an output of the same size.
# Also the peak memory of -sort against the backlog's size.
# Usage: bench/process_bench.sh <path to parallel-exec> [runs]
set -euo pipefail
tool=$(realpath "$1")
runs=${2:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import os, random
random.seed(7)
os.makedirs("dev/issues")
body = "Some words about what the issue asks for, and how to test it. " * 28
for n in range(1, 10000):
    deps = " ".join("#%04d" % random.randint(1, n - 1) for _ in range(3)) if n > 1 else ""
    text = "# Issue number %d with a title\n\nEstado: 🟡 Pendiente\n\nDepends on %s\n\n%s\n" % (n, deps, body)
    with open("dev/issues/%04d-generated-issue.md" % n, "w") as f:
        f.write(text)
with open("big-plan.md", "w") as f:
    f.write("# Plan\n\n")
    for g in range(100):
        f.write("## Grupo %d\n\n" % (g + 1))
        for i in range(100):
            n = g * 100 + i + 1
            f.write("- Issue #%04d - A long title for issue %d that goes on for a while, naming "
                    "what it changes and why it matters to the users of the tool — depende de "
                    "#%04d, #%04d\n" % (n % 10000, n, max(1, n - 100) % 10000, max(1, n - 200) % 10000))
        f.write("\n")
PY

median() { sort -n | awk '{a[NR]=$1} END{print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
time_of() {
  local t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local t1=$EPOCHREALTIME
  echo "$t1 - $t0" | bc -l
}

read_files() { find dev/issues -name '*.md' -print0 | xargs -0 head -q -c 100000000 >/dev/null; }
"$tool" -dry-run -plan big-plan.md >dry-out.txt
cat_plan() { cat big-plan.md >/dev/null; cat dry-out.txt; }

: >sort.t; : >read.t; : >dry.t; : >cat.t
for ((i = 0; i < runs; i++)); do
  time_of "$tool" -sort >>sort.t
  time_of read_files >>read.t
  time_of "$tool" -dry-run -plan big-plan.md >>dry.t
  time_of cat_plan >>cat.t
done
s=$(median <sort.t) r=$(median <read.t) d=$(median <dry.t) c=$(median <cat.t)
printf 'sort 9999 files   median %.4fs  read files median %.4fs  ratio %.2f\n' "$s" "$r" "$(echo "$s / $r" | bc -l)"
printf 'dry-run 10k plan  median %.4fs  cat+output median %.4fs  ratio %.2f\n' "$d" "$c" "$(echo "$d / $c" | bc -l)"
backlog=$(du -sk --apparent-size dev/issues | cut -f1)
peak=$(/usr/bin/time -f %M "$tool" -sort 2>&1 >/dev/null | tail -1)
idle=$(/usr/bin/time -f %M "$tool" -h 2>&1 >/dev/null | tail -1)
printf 'sort peak memory %d KiB (the process alone, -h: %d KiB), backlog %d KiB, beyond both %d KiB\n' \
  "$peak" "$idle" "$backlog" "$((peak - idle - backlog))"

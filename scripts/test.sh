#!/usr/bin/env bash
# Builds three times and runs the tests of each build: a normal build, one with AddressSanitizer
# and UndefinedBehaviorSanitizer, and one with ThreadSanitizer for the tests that start threads.
# Any warning, failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DWERROR=ON "$@" >/dev/null
  ninja -C "$dir"
}

build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
build build/asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address,undefined -DBUILD_BENCH=OFF
build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=thread -DBUILD_BENCH=OFF

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

status=0
ctest --test-dir build/release --output-on-failure -j "$jobs" || status=1
ctest --test-dir build/asan --output-on-failure -j "$jobs" || status=1
# The plan core starts no thread; everything else does, or runs the binary that does.
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -LE core_test || status=1
exit $status

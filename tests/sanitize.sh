#!/usr/bin/env bash
# Builds the whole tool chain and test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (-DQUARN_SANITIZE=ON) in a build dir of its own
# and runs every test. Any sanitizer report fails the test that caused it.
#
# Usage: bash tests/sanitize.sh [build-dir] [ctest arguments...]
#   e.g. bash tests/sanitize.sh "" -LE limits     (everything but the limit tests)
# Environment: SANITIZE_CXX (compiler, default clang++ when present, else g++).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
[[ -n $build ]] || build=$root/build-sanitize
shift || true
jobs=$(nproc 2>/dev/null || echo 2)

cxx=${SANITIZE_CXX:-}
if [[ -z $cxx ]]; then
  if command -v clang++ >/dev/null; then cxx=clang++; else cxx=g++; fi
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DQUARN_SANITIZE=ON -DQUARN_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"

# halt_on_error and abort_on_error make every report a failing exit;
# detect_leaks makes LeakSanitizer part of the run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"

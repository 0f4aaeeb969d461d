#!/usr/bin/env bash
# Builds the VM library, its tests and qvmrun with ThreadSanitizer in a build
# dir of its own and runs their tests, the compiler library's tests of
# compiles on many threads and the tests of the compiler in process
# (CompileToAssembly from several threads), and the VM's differential tests,
# whose watchdog thread times every run. Only the targets with threads are
# built. Any data race report fails the test that caused it.
#
# Usage: bash tests/tsan.sh [build-dir] [gtest arguments...]
#   e.g. bash tests/tsan.sh "" --gtest_filter='Threads*'   (the thread tests only)
# Environment: TSAN_CXX (compiler, default clang++ when present, else g++).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
[[ -n $build ]] || build=$root/build-tsan
shift || true
jobs=$(nproc 2>/dev/null || echo 2)

cxx=${TSAN_CXX:-}
if [[ -z $cxx ]]; then
  if command -v clang++ >/dev/null; then cxx=clang++; else cxx=g++; fi
fi

flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DQUARN_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs" --target qvm_tests qvm_differential_tests qvmrun_tests toolchain_tests in_memory_tests

# halt_on_error makes the first report a failing exit.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
"$build/tests/qvm/qvm_tests" "$@"
"$build/tests/qvm/qvm_differential_tests" "$@"
"$build/tests/qvmrun/qvmrun_tests" "$@"
"$build/tests/toolchain/toolchain_tests" --gtest_filter='Concurrent*' "$@"
"$build/tests/in_memory/in_memory_tests" "$@"

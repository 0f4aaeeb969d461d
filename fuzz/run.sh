#!/usr/bin/env bash
# Builds the libFuzzer harnesses with AddressSanitizer and UBSan and runs each
# for a given number of seconds over its committed seed corpus.
#
# Usage: bash fuzz/run.sh [seconds-per-harness] [harness...]
#   harnesses: fuzz_compiler fuzz_scanner fuzz_asm fuzz_listing fuzz_debug_lines fuzz_cod fuzz_cdbg fuzz_fused fuzz_differential fuzz_chain fuzz_value_ops (default: every one built)
# Environment: FUZZ_BUILD (build dir, default <repo>/build-fuzz), FUZZ_JOBS
# (parallel fuzzing processes per harness, default 1).
# New corpus entries go to $FUZZ_BUILD/corpus/<harness>; crashes, leaks and
# time-outs to $FUZZ_BUILD/artifacts/<harness>/. Exit status 1 when any
# harness found one.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-1}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DQUARN_SANITIZE=ON -DQUARN_FUZZ=ON -DQUARN_BUILD_TESTS=OFF >/dev/null || exit 1

all=(fuzz_compiler fuzz_scanner fuzz_asm fuzz_listing fuzz_debug_lines fuzz_cod fuzz_cdbg fuzz_fused fuzz_differential fuzz_chain fuzz_value_ops)
wanted=("$@")
((${#wanted[@]})) || wanted=("${all[@]}")
built=()
for harness in "${wanted[@]}"; do
  if cmake --build "$build" -j "$(nproc)" --target "$harness" >"$build/build-$harness.log" 2>&1; then
    built+=("$harness")
  else
    echo "$harness: not built (see $build/build-$harness.log)"
  fi
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for harness in "${built[@]}"; do
  seeds=$root/fuzz/corpus/$harness
  corpus=$build/corpus/$harness
  artifacts=$build/artifacts/$harness
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts" "$seeds"
  dict=()
  [[ -f $root/fuzz/$harness.dict ]] && dict=(-dict="$root/fuzz/$harness.dict")
  log=$build/$harness.log
  parallel=()
  ((jobs > 1)) && parallel=(-jobs="$jobs" -workers="$jobs")
  # The programs under test print to standard output; -close_fd_mask=1 keeps
  # that out of the log. -timeout catches hangs, -rss_limit_mb runaway memory.
  # Parallel workers write fuzz-<n>.log into the current directory.
  (cd "$build" && "$build/fuzz/$harness" "$corpus" "$seeds" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -close_fd_mask=1 -print_final_stats=1 "${parallel[@]}" \
    -artifact_prefix="$artifacts/" >"$log" 2>&1)
  result=$?
  ((jobs > 1)) && cat "$build"/fuzz-*.log >>"$log" 2>/dev/null && rm -f "$build"/fuzz-*.log
  runs=$(grep -h 'stat::number_of_executed_units' "$log" | awk '{ s += $2 } END { print s + 0 }')
  cov=$(grep -ho 'cov: [0-9]*' "$log" | tail -n 1)
  found=$(find "$artifacts" -type f | wc -l)
  echo "$harness: exit $result, $runs executions, ${cov:-cov: ?}, corpus $(find "$corpus" -type f | wc -l), findings $found"
  if ((result != 0 || found > 0)); then
    status=1
    grep -h -A3 'ERROR: \|runtime error:\|SUMMARY' "$log" | head -n 20
  fi
done
exit $status

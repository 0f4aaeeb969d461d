#!/usr/bin/env bash
# In-memory compile through the compiler library (quarn/compiler.h) against
# luac5.4 -p and against quarnc + qasm as processes, on the program of
# bench/gen_compile.py: median CPU time per line and peak memory (ru_maxrss)
# of each, measured by the driver bench/compile_memory.cpp.
#
# Usage: bash bench/compile_memory.sh [runs]     (default 5)
# Environment: BENCH_BUILD (build dir, default <repo>/build-bench),
#              BENCH_LINES (lines of the program, default 200000),
#              BENCH_PYTHON (default python3.11, else python3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/bench
build=${BENCH_BUILD:-$root/build-bench}
runs=${1:-5}
lines=${BENCH_LINES:-200000}
jobs=$(nproc 2>/dev/null || echo 2)

if ! command -v luac5.4 >/dev/null; then
  echo "installing lua5.4"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq lua5.4 >/dev/null
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUARN_BUILD_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j "$jobs" --target compile_memory quarnc qasm >"$build/bench-build.log" 2>&1 ||
  { tail -n 30 "$build/bench-build.log"; exit 1; }
driver=$build/bench/compile_memory
quarnc=$build/compiler/quarnc
export PATH=$build/qasm:$PATH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python=${BENCH_PYTHON:-$(command -v python3.11 || command -v python3)}
"$python" "$bench/gen_compile.py" "$lines" "$work/big.q" "$work/big.lua"
qlines=$(wc -l <"$work/big.q")
llines=$(wc -l <"$work/big.lua")

# field NAME LINE: the value after NAME in a line of the driver.
field() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }' <<<"$2"; }
median() { printf '%s\n' "$@" | sort -g | awk -v m=$(($# / 2)) 'NR == m + 1'; }

# measure LABEL COMMAND...: runs the driver COMMAND $runs times and keeps the
# median CPU time and peak memory of its last line under LABEL.
declare -A cpu rss
measure() {
  local label=$1 r out
  shift
  local -a cpus=() peaks=()
  for ((r = 0; r < runs; r++)); do
    out=$(cd "$work" && "$@" | tail -n 1)
    cpus+=("$(field cpu_ms "$out")")
    peaks+=("$(field maxrss_kb "$out")")
  done
  cpu[$label]=$(median "${cpus[@]}")
  rss[$label]=$(median "${peaks[@]}")
}

measure library "$driver" big.q
measure luac "$driver" --run luac5.4 -p big.lua
measure tools "$driver" --run "$quarnc" big.q
[[ -f $work/big.cod ]] || { echo "quarnc + qasm did not write big.cod" >&2; exit 1; }

# Repeated compiles in one process: the resident size after each compile
# stays flat when a compile gives back what it took.
repeat=$(cd "$work" && "$driver" big.q 3)

per_line() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.3f", t * 1000 / n }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
echo "in-memory compile, median of $runs runs ($qlines Quarn lines, $llines Lua lines)"
printf '  %-22s %10s ms %9s us/line %9s KiB peak\n' "library (compile+asm)" "${cpu[library]}" \
  "$(per_line "${cpu[library]}" "$qlines")" "${rss[library]}"
printf '  %-22s %10s ms %9s us/line %9s KiB peak\n' "quarnc + qasm" "${cpu[tools]}" \
  "$(per_line "${cpu[tools]}" "$qlines")" "${rss[tools]}"
printf '  %-22s %10s ms %9s us/line %9s KiB peak\n' "luac5.4 -p" "${cpu[luac]}" \
  "$(per_line "${cpu[luac]}" "$llines")" "${rss[luac]}"
printf '  per-line time library / luac: %s (1.00 or less: no slower)\n' \
  "$(awk -v q="${cpu[library]}" -v qn="$qlines" -v l="${cpu[luac]}" -v ln="$llines" \
    'BEGIN { if (l > 0) printf "%.2f", (q / qn) / (l / ln); else print "-" }')"
printf '  peak memory library / luac: %s (target 2.00 or less)\n' "$(ratio "${rss[library]}" "${rss[luac]}")"
echo "  three compiles in one process (resident KiB after each):" \
  "$(awk '{ for (i = 1; i < NF; i++) if ($i == "rss_kb") printf "%s ", $(i + 1) }' <<<"$repeat")"

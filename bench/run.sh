#!/usr/bin/env bash
# Runs the Quarn tool chain side by side with Lua 5.4 and Python 3 on the same
# programs and prints median wall times and each one's ratio to Quarn.
#
# Usage: bash bench/run.sh [runs]        (default 5 runs per measurement)
# Environment: BENCH_BUILD (build dir, default <repo>/build-bench),
#              BENCH_LINES (lines of the compile benchmark, default 200000).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/bench
build=${BENCH_BUILD:-$root/build-bench}
runs=${1:-5}
lines=${BENCH_LINES:-200000}
jobs=$(nproc 2>/dev/null || echo 2)

need_install=()
command -v lua5.4 >/dev/null && command -v luac5.4 >/dev/null || need_install+=(lua5.4)
command -v python3 >/dev/null || need_install+=(python3)
if ((${#need_install[@]})); then
  echo "installing ${need_install[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_install[@]}" >/dev/null
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUARN_BUILD_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j "$jobs" --target quarnc qasm qvmrun >"$build/bench-build.log" 2>&1 || { tail -n 30 "$build/bench-build.log"; exit 1; }
quarnc=$build/compiler/quarnc
qasm=$build/qasm/qasm
qvmrun=$build/qvmrun/qvmrun
# quarnc starts the assembler by its plain name.
export PATH=$build/qasm:$PATH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure CMD...: runs CMD $runs times (output to $work/out) and sets WALL
# and CPU to the median wall-clock and CPU (user + system) times in ms. CPU
# time is the steadier figure on a busy machine.
measure() {
  local walls=() cpus=() line
  local TIMEFORMAT='%3R %3U %3S'
  for ((r = 0; r < runs; r++)); do
    line=$({ time "$@" >"$work/out" 2>&1; } 2>&1)
    read -r wall user sys <<<"$line"
    walls+=("$wall")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")
  done
  WALL=$(printf '%s\n' "${walls[@]}" | sort -g | awk -v m=$((runs / 2)) 'NR == m + 1 { printf "%.1f", $1 * 1000 }')
  CPU=$(printf '%s\n' "${cpus[@]}" | sort -g | awk -v m=$((runs / 2)) 'NR == m + 1 { printf "%.1f", $1 * 1000 }')
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# compile_quarn NAME: NAME.q (LF in the repository) to $work/NAME/test.cod.
compile_quarn() {
  local name=$1 dir=$work/$1
  mkdir -p "$dir"
  sed 's/\r*$/\r/' "$bench/programs/$name.q" >"$dir/$name.q"
  (cd "$dir" && "$quarnc" "$name.q" >"$dir/compile.log" 2>&1)
  [[ -f $dir/$name.cod ]] || (cd "$dir" && "$qasm" "$name.asm" >>"$dir/compile.log" 2>&1) || true
  if [[ ! -f $dir/$name.cod ]]; then
    echo "quarn: $name did not compile:" >&2
    cat "$dir/compile.log" >&2
    return 1
  fi
  cp "$dir/$name.cod" "$dir/test.cod"
}

run_qvm() { (cd "$1" && "$qvmrun"); }

# Last line of the program's output, for the side-by-side check.
result_line() { grep -v '^QUARN DEBUG' "$work/out" | tail -n 1 | sed 's/^Trap: //' | cut -c1-24; }

echo "median of $runs runs, CPU ms (wall ms); ratio = other / Quarn on CPU time"
printf '%-7s %18s %18s %18s %7s %7s   %s\n' program quarn lua5.4 python3 lua/q py/q "last output line: quarn | lua | python"
for name in fib loop concat cos; do
  compile_quarn "$name"
  measure run_qvm "$work/$name"; qc=$CPU; qw=$WALL; qr=$(result_line)
  measure lua5.4 "$bench/programs/$name.lua"; lc=$CPU; lw=$WALL; lr=$(result_line)
  measure python3 "$bench/programs/$name.py"; pc=$CPU; pw=$WALL; pr=$(result_line)
  printf '%-7s %18s %18s %18s %7s %7s   %s | %s | %s\n' "$name" "$qc ($qw)" "$lc ($lw)" "$pc ($pw)" \
    "$(ratio "$lc" "$qc")" "$(ratio "$pc" "$qc")" "$qr" "$lr" "$pr"
done

# Compile throughput: the same generated program through quarnc (which starts
# qasm) and through luac5.4 -p.
mkdir -p "$work/compile"
python3 "$bench/gen_compile.py" "$lines" "$work/compile/big.q" "$work/compile/big.lua"
qlines=$(wc -l <"$work/compile/big.q")
llines=$(wc -l <"$work/compile/big.lua")
compile_both() { (cd "$work/compile" && "$quarnc" big.q); }
compile_only() { (cd "$work/compile" && PATH=/nonexistent "$quarnc" big.q); }
assemble_only() { (cd "$work/compile" && "$qasm" big.asm); }
measure compile_both; cc=$CPU; cw=$WALL
if [[ ! -f $work/compile/big.cod ]]; then
  echo "quarn: the generated program did not compile:" >&2
  tail -n 5 "$work/out" >&2
fi
measure compile_only; oc=$CPU; ow=$WALL
measure assemble_only; ac=$CPU; aw=$WALL
measure luac5.4 -p "$work/compile/big.lua"; lc=$CPU; lw=$WALL
per_line() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.2f", t * 1000 / n }'; }
echo
echo "compile throughput, median of $runs runs, CPU ms (wall ms)"
printf '  quarnc + qasm  %18s  %s us/line (%d Quarn lines)\n' "$cc ($cw)" "$(per_line "$cc" "$qlines")" "$qlines"
printf '  quarnc alone   %18s\n' "$oc ($ow)"
printf '  qasm alone     %18s\n' "$ac ($aw)"
printf '  luac5.4 -p     %18s  %s us/line (%d Lua lines)\n' "$lc ($lw)" "$(per_line "$lc" "$llines")" "$llines"

# Linear time: the same shape at half the size should take about half as long.
mkdir -p "$work/half"
python3 "$bench/gen_compile.py" $((lines / 2)) "$work/half/big.q" "$work/half/big.lua"
compile_half() { (cd "$work/half" && "$quarnc" big.q); }
measure compile_half; hc=$CPU
printf '  quarnc + qasm at half the lines: %s ms, full/half = %s (2.00 is linear)\n' "$hc" "$(ratio "$cc" "$hc")"
printf '  per-line ratio luac / (quarnc + qasm): %s\n' \
  "$(awk -v l="$lc" -v ln="$llines" -v q="$cc" -v qn="$qlines" 'BEGIN { if (q > 0) printf "%.2f", (l / ln) / (q / qn); else print "-" }')"

#!/usr/bin/env bash
# Runs the Quarn tool chain side by side with Lua 5.4 and Python 3 on the same
# programs and prints median CPU and wall times and each one's ratio to Quarn.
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

# measure_together CMD...: runs each CMD (a command without arguments; its
# output goes to $work/out.K for the K-th) $runs times, taking turns so that
# a change in the machine's load falls on all of them alike, and sets CPU[K]
# and WALL[K] to the median CPU (user + system) and wall-clock times in ms of
# the K-th. CPU time is the steadier figure on a busy machine.
median_ms() { printf '%s\n' "$@" | sort -g | awk -v m=$(($# / 2)) 'NR == m + 1 { printf "%.1f", $1 * 1000 }'; }
measure_together() {
  local n=$# r k line wall user sys
  local TIMEFORMAT='%3R %3U %3S'
  local -a commands=("$@") walls=() cpus=()
  for ((r = 0; r < runs; r++)); do
    for ((k = 0; k < n; k++)); do
      line=$({ time "${commands[k]}" >"$work/out.$k" 2>&1; } 2>&1)
      read -r wall user sys <<<"$line"
      walls[k]+="$wall "
      cpus[k]+="$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') "
    done
  done
  CPU=() WALL=()
  for ((k = 0; k < n; k++)); do
    # Word splitting makes each run's time one argument.
    # shellcheck disable=SC2086
    WALL[k]=$(median_ms ${walls[k]})
    # shellcheck disable=SC2086
    CPU[k]=$(median_ms ${cpus[k]})
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# compile_quarn NAME: NAME.q (LF in the repository) to $work/NAME/test.cod.
compile_quarn() {
  local name=$1 dir=$work/$1
  mkdir -p "$dir"
  sed 's/\r*$/\r/' "$bench/programs/$name.q" >"$dir/$name.q"
  (cd "$dir" && "$quarnc" "$name.q" >"$dir/compile.log" 2>&1) || true
  [[ -f $dir/$name.cod ]] || (cd "$dir" && "$qasm" "$name.asm" >>"$dir/compile.log" 2>&1) || true
  if [[ ! -f $dir/$name.cod ]]; then
    echo "quarn: $name did not compile:" >&2
    cat "$dir/compile.log" >&2
    return 1
  fi
  cp "$dir/$name.cod" "$dir/test.cod"
}

# Last line of the K-th command's output, for the side-by-side check.
result_line() { grep -v '^QUARN DEBUG' "$work/out.$1" | tail -n 1 | sed 's/^Trap: //' | cut -c1-24; }

run_quarn() { (cd "$work/$name" && "$qvmrun"); }
run_lua() { lua5.4 "$bench/programs/$name.lua"; }
run_python() { python3 "$bench/programs/$name.py"; }

echo "median of $runs runs, CPU ms (wall ms); ratio = other / Quarn on CPU time; the three take turns"
printf '%-7s %18s %18s %18s %7s %7s   %s\n' program quarn lua5.4 python3 lua/q py/q "last output line: quarn | lua | python"
for name in fib loop concat cos; do
  compile_quarn "$name"
  measure_together run_quarn run_lua run_python
  printf '%-7s %18s %18s %18s %7s %7s   %s | %s | %s\n' "$name" "${CPU[0]} (${WALL[0]})" "${CPU[1]} (${WALL[1]})" \
    "${CPU[2]} (${WALL[2]})" "$(ratio "${CPU[1]}" "${CPU[0]}")" "$(ratio "${CPU[2]}" "${CPU[0]}")" \
    "$(result_line 0)" "$(result_line 1)" "$(result_line 2)"
done

# Compile throughput: the same generated program through quarnc (which starts
# qasm) and through luac5.4 -p.
mkdir -p "$work/compile"
python3 "$bench/gen_compile.py" "$lines" "$work/compile/big.q" "$work/compile/big.lua"
qlines=$(wc -l <"$work/compile/big.q")
llines=$(wc -l <"$work/compile/big.lua")
compile_both() { (cd "$work/compile" && "$quarnc" big.q); }
# Without qasm quarnc reports "Could not start qasm" and exits 1.
compile_only() { (cd "$work/compile" && PATH=/nonexistent "$quarnc" big.q) || true; }
assemble_only() { (cd "$work/compile" && "$qasm" big.asm); }
parse_lua() { luac5.4 -p "$work/compile/big.lua"; }
# Linear time: the same shape at half the size should take about half as long.
mkdir -p "$work/half"
python3 "$bench/gen_compile.py" $((lines / 2)) "$work/half/big.q" "$work/half/big.lua"
compile_half() { (cd "$work/half" && "$quarnc" big.q); }

measure_together compile_both parse_lua compile_half
cc=${CPU[0]} cw=${WALL[0]} lc=${CPU[1]} lw=${WALL[1]} hc=${CPU[2]}
if [[ ! -f $work/compile/big.cod ]]; then
  echo "quarn: the generated program did not compile:" >&2
  tail -n 5 "$work/out.0" >&2
fi
measure_together compile_only assemble_only
oc=${CPU[0]} ow=${WALL[0]} ac=${CPU[1]} aw=${WALL[1]}
per_line() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.2f", t * 1000 / n }'; }
echo
echo "compile throughput, median of $runs runs, CPU ms (wall ms); quarnc + qasm, luac and the half size take turns"
printf '  quarnc + qasm  %18s  %s us/line (%d Quarn lines)\n' "$cc ($cw)" "$(per_line "$cc" "$qlines")" "$qlines"
printf '  quarnc alone   %18s\n' "$oc ($ow)"
printf '  qasm alone     %18s\n' "$ac ($aw)"
printf '  luac5.4 -p     %18s  %s us/line (%d Lua lines)\n' "$lc ($lw)" "$(per_line "$lc" "$llines")" "$llines"
printf '  quarnc + qasm at half the lines: %s ms, full/half = %s (2.00 is linear)\n' "$hc" "$(ratio "$cc" "$hc")"
printf '  per-line ratio luac / (quarnc + qasm): %s\n' \
  "$(awk -v l="$lc" -v ln="$llines" -v q="$cc" -v qn="$qlines" 'BEGIN { if (q > 0) printf "%.2f", (l / ln) / (q / qn); else print "-" }')"

# Loading: qvmrun on a code file of 400,000 symbols (one HALT of code), and on
# one of half as many; loading is linear, so the full file takes about twice
# as long.
mkdir -p "$work/symbols" "$work/symbols_half"
python3 "$bench/gen_symbols.py" 400000 "$work/symbols/test.cod"
python3 "$bench/gen_symbols.py" 200000 "$work/symbols_half/test.cod"
load_full() { (cd "$work/symbols" && "$qvmrun"); }
load_half() { (cd "$work/symbols_half" && "$qvmrun"); }
measure_together load_full load_half
echo
echo "code-file load through qvmrun, median of $runs runs, CPU ms (wall ms)"
printf '  400,000 symbols %18s\n' "${CPU[0]} (${WALL[0]})"
printf '  200,000 symbols %18s  full/half = %s (2.00 is linear)\n' "${CPU[1]} (${WALL[1]})" "$(ratio "${CPU[0]}" "${CPU[1]}")"

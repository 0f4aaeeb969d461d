#!/usr/bin/env bash
# Runs the Quarn tool chain side by side with Lua 5.4 and Python 3 on the same
# programs (bench/programs: NAME.q, NAME.lua and NAME.py print the same lines)
# and prints, per program, the median CPU times, the ratios Quarn/Lua and
# Python/Lua with their geometric means, and the instructions qvmrun runs
# (callgrind's total Ir); then compile throughput and code-file load time.
#
# Usage: bash bench/run.sh [runs]        (default 5 runs per measurement)
# Environment: BENCH_BUILD (build dir, default <repo>/build-bench),
#              BENCH_LINES (lines of the compile benchmark, default 200000),
#              BENCH_PROGRAMS (names to run, default every bench/programs/*.q),
#              BENCH_CALLGRIND=0 (skip the instruction counts, the slow part),
#              BENCH_COMPILE=0 (skip compile throughput and load time),
#              BENCH_TSV=FILE (also write the per-program figures as TSV),
#              BENCH_PYTHON (default python3.11, else python3).
# Exits 1 when a program's outputs differ between the three languages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/bench
build=${BENCH_BUILD:-$root/build-bench}
runs=${1:-5}
lines=${BENCH_LINES:-200000}
jobs=$(nproc 2>/dev/null || echo 2)
callgrind=${BENCH_CALLGRIND:-1}

need_install=()
command -v lua5.4 >/dev/null && command -v luac5.4 >/dev/null || need_install+=(lua5.4)
command -v python3.11 >/dev/null || command -v python3 >/dev/null || need_install+=(python3)
[[ $callgrind == 0 ]] || command -v valgrind >/dev/null || need_install+=(valgrind)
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

python=${BENCH_PYTHON:-$(command -v python3.11 || command -v python3)}
# The interpreter itself, not a launcher script in front of it, which would
# add its own start-up time to every run.
python=$("$python" -c 'import sys; print(sys.executable)')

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

# The K-th command's output with Quarn's lines normalised: the entry trace
# dropped, "Trap: " taken off each line the program handed to the host.
normalised() { grep -v '^QUARN DEBUG' "$work/out.$1" | sed 's/^Trap: //'; }

run_quarn() { (cd "$work/$name" && "$qvmrun"); }
run_lua() { lua5.4 "$bench/programs/$name.lua"; }
run_python() { "$python" "$bench/programs/$name.py"; }

# Instructions of one qvmrun run of $work/NAME/test.cod under callgrind.
count_instructions() {
  (cd "$work/$1" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$qvmrun" >/dev/null 2>"$work/$1/callgrind.log") || true
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$work/$1/callgrind.log" | tail -n 1
}

if [[ -n ${BENCH_PROGRAMS:-} ]]; then
  read -r -a programs <<<"$BENCH_PROGRAMS"
else
  programs=()
  for source in "$bench"/programs/*.q; do programs+=("$(basename "$source" .q)"); done
fi

declare -A quarn_ms lua_ms python_ms instructions
failed=0
echo "median of $runs runs, CPU ms (wall ms); the three languages take turns"
printf '%-11s %18s %18s %18s\n' program quarn lua5.4 "$(basename "$python")"
for name in "${programs[@]}"; do
  compile_quarn "$name"
  measure_together run_quarn run_lua run_python
  quarn_ms[$name]=${CPU[0]} lua_ms[$name]=${CPU[1]} python_ms[$name]=${CPU[2]}
  printf '%-11s %18s %18s %18s\n' "$name" "${CPU[0]} (${WALL[0]})" "${CPU[1]} (${WALL[1]})" "${CPU[2]} (${WALL[2]})"
  if ! cmp -s <(normalised 0) "$work/out.1" || ! cmp -s "$work/out.1" "$work/out.2"; then
    echo "  outputs differ: quarn | lua | python (first lines)" >&2
    paste -d'|' <(normalised 0 | head -n 5) <(head -n 5 "$work/out.1") <(head -n 5 "$work/out.2") | cut -c1-120 >&2
    failed=1
  fi
done

# The counts do not depend on the load, so the programs run at once.
if [[ $callgrind != 0 ]]; then
  for name in "${programs[@]}"; do
    count_instructions "$name" >"$work/$name/instructions" &
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
  done
  wait
  for name in "${programs[@]}"; do instructions[$name]=$(cat "$work/$name/instructions"); done
fi

geomean() { awk '{ if ($1 > 0) { s += log($1); n++ } } END { if (n) printf "%.2f", exp(s / n); else print "-" }'; }
echo
echo "CPU time ratios to Lua 5.4 (below 1 is faster than Lua) and qvmrun's instructions (callgrind Ir)"
printf '%-11s %9s %9s %15s\n' program quarn/lua py/lua instructions
tsv="program\tquarn_ms\tlua_ms\tpython_ms\tquarn_lua\tpython_lua\tinstructions\n"
for name in "${programs[@]}"; do
  q=$(ratio "${quarn_ms[$name]}" "${lua_ms[$name]}")
  p=$(ratio "${python_ms[$name]}" "${lua_ms[$name]}")
  ir=${instructions[$name]:--}
  printf '%-11s %9s %9s %15s\n' "$name" "$q" "$p" "$ir"
  tsv+="$name\t${quarn_ms[$name]}\t${lua_ms[$name]}\t${python_ms[$name]}\t$q\t$p\t$ir\n"
  echo "$q $p" >>"$work/ratios"
done
printf '%-11s %9s %9s\n' "geo. mean" "$(cut -d' ' -f1 "$work/ratios" | geomean)" "$(cut -d' ' -f2 "$work/ratios" | geomean)"
[[ -z ${BENCH_TSV:-} ]] || printf '%b' "$tsv" >"$BENCH_TSV"

if [[ ${BENCH_COMPILE:-1} == 0 ]]; then exit "$failed"; fi

# Compile throughput: the same generated program through quarnc (which starts
# qasm) and through luac5.4 -p.
mkdir -p "$work/compile"
"$python" "$bench/gen_compile.py" "$lines" "$work/compile/big.q" "$work/compile/big.lua"
qlines=$(wc -l <"$work/compile/big.q")
llines=$(wc -l <"$work/compile/big.lua")
compile_both() { (cd "$work/compile" && "$quarnc" big.q); }
# Without qasm quarnc reports "Could not start qasm" and exits 1.
compile_only() { (cd "$work/compile" && PATH=/nonexistent "$quarnc" big.q) || true; }
assemble_only() { (cd "$work/compile" && "$qasm" big.asm); }
parse_lua() { luac5.4 -p "$work/compile/big.lua"; }
# Linear time: the same shape at half the size should take about half as long.
mkdir -p "$work/half"
"$python" "$bench/gen_compile.py" $((lines / 2)) "$work/half/big.q" "$work/half/big.lua"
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
"$python" "$bench/gen_symbols.py" 400000 "$work/symbols/test.cod"
"$python" "$bench/gen_symbols.py" 200000 "$work/symbols_half/test.cod"
load_full() { (cd "$work/symbols" && "$qvmrun"); }
load_half() { (cd "$work/symbols_half" && "$qvmrun"); }
measure_together load_full load_half
echo
echo "code-file load through qvmrun, median of $runs runs, CPU ms (wall ms)"
printf '  400,000 symbols %18s\n' "${CPU[0]} (${WALL[0]})"
printf '  200,000 symbols %18s  full/half = %s (2.00 is linear)\n' "${CPU[1]} (${WALL[1]})" "$(ratio "${CPU[0]}" "${CPU[1]}")"

# The same compile in memory through the compiler library, with peak memory.
echo
BENCH_BUILD=$build BENCH_LINES=$lines bash "$bench/compile_memory.sh" "$runs" || failed=1
exit "$failed"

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

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUARN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target quarnc qasm qvmrun >/dev/null
quarnc=$build/compiler/quarnc
qasm=$build/qasm/qasm
qvmrun=$build/qvmrun/qvmrun
# quarnc starts the assembler by its plain name.
export PATH=$build/qasm:$PATH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# now_ns: wall clock in nanoseconds.
now_ns() { date +%s%N; }

# median_ms CMD...: runs CMD $runs times (output to $work/out) and prints the
# median wall time in milliseconds with one decimal.
median_ms() {
  local times=() start end
  for ((r = 0; r < runs; r++)); do
    start=$(now_ns)
    "$@" >"$work/out" 2>&1
    end=$(now_ns)
    times+=($(((end - start) / 100000)))
  done
  local sorted
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  local mid=${sorted[$((runs / 2))]}
  printf '%d.%d' $((mid / 10)) $((mid % 10))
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

printf '%-8s %12s %12s %12s %9s %9s   %s\n' program quarn_ms lua_ms python_ms lua/q py/q "results (quarn | lua | python)"
for name in fib loop concat cos; do
  compile_quarn "$name"
  q=$(median_ms run_qvm "$work/$name"); qr=$(result_line)
  l=$(median_ms lua5.4 "$bench/programs/$name.lua"); lr=$(result_line)
  p=$(median_ms python3 "$bench/programs/$name.py"); pr=$(result_line)
  printf '%-8s %12s %12s %12s %9s %9s   %s | %s | %s\n' "$name" "$q" "$l" "$p" "$(ratio "$l" "$q")" "$(ratio "$p" "$q")" "$qr" "$lr" "$pr"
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
qc=$(median_ms compile_both)
if [[ ! -f $work/compile/big.cod ]]; then
  echo "quarn: the generated program did not compile:" >&2
  tail -n 5 "$work/out" >&2
fi
qo=$(median_ms compile_only)
qa=$(median_ms assemble_only)
lc=$(median_ms luac5.4 -p "$work/compile/big.lua")
echo
printf 'compile  %d Quarn lines, %d Lua lines\n' "$qlines" "$llines"
printf '  quarnc + qasm %10s ms  (%s us/line)\n' "$qc" "$(awk -v t="$qc" -v n="$qlines" 'BEGIN { printf "%.2f", t * 1000 / n }')"
printf '  quarnc alone  %10s ms\n' "$qo"
printf '  qasm alone    %10s ms\n' "$qa"
printf '  luac5.4 -p    %10s ms  (%s us/line)   luac/quarn per line: %s\n' "$lc" \
  "$(awk -v t="$lc" -v n="$llines" 'BEGIN { printf "%.2f", t * 1000 / n }')" \
  "$(awk -v l="$lc" -v ln="$llines" -v q="$qc" -v qn="$qlines" 'BEGIN { if (q > 0) printf "%.2f", (l / ln) / (q / qn); else print "-" }')"

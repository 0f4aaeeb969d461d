#!/usr/bin/env bash
# Builds the tool chain into build/ and runs one Quarn program with quarn,
# which compiles it in memory and runs its main.
# Usage: examples/run.sh [source.q [args...]]    (no argument: examples/hello.q)
# The program runs in its own directory, so files named by require are found
# there; nothing is written beside it. The words after the source are the
# program's arguments (argc() and argv(i)). The exit status is quarn's: 0 when
# main ended, 1 after a compile error or a run-time fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
source=${1:-$root/examples/hello.q}
shift $(( $# > 0 ? 1 : 0 ))
if [ ! -f "$source" ]; then
  echo "no such source file: $source"
  exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$build" --target quarn -j "$(nproc 2>/dev/null || echo 2)"; } >"$log" 2>&1; then
  cat "$log"
  echo "build failed"
  exit 1
fi

cd "$(dirname "$source")"
exec "$build/runner/quarn" -- "$(basename "$source")" "$@"

#!/usr/bin/env bash
# Builds the tool chain into build/ and runs one Quarn program through
# quarnc -> qasm -> qvmrun.
# Usage: examples/run.sh [source.q]    (no argument: examples/hello.q)
# The source is compiled in its own directory, as quarnc always does: its
# .asm and .cod files are written beside it and files named by require are
# found there. qvmrun then runs a copy of the code as test.cod in a
# temporary directory, so no test.cod of the user's is touched.
# A failed compile runs nothing and exits with quarnc's status; otherwise
# the exit status is qvmrun's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
source=${1:-$root/examples/hello.q}
if [ ! -f "$source" ]; then
  echo "no such source file: $source"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$build" --target quarnc qasm qvmrun -j "$(nproc 2>/dev/null || echo 2)"; } >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  echo "build failed"
  exit 1
fi

name=$(basename "$source")
cd "$(dirname "$source")"
code=${name%.*}.cod
# quarnc exits 0 only when qasm has written the code file; after any failure
# a code file beside the source is a stale one from an earlier compile.
status=0
PATH="$build/qasm:$PATH" "$build/compiler/quarnc" "$name" || status=$?
if [ "$status" -ne 0 ]; then
  echo "compile failed: nothing was run"
  exit "$status"
fi
cp -- "$code" "$work/test.cod"
cd "$work"
"$build/qvmrun/qvmrun"

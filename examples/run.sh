#!/usr/bin/env bash
# Builds the tool chain into build/ and runs one Quarn program through
# quarnc -> qasm -> qvmrun.
# Usage: examples/run.sh [source.q]    (no argument: examples/hello.q)
# The source is copied to a temporary directory and compiled there, so no
# file beside it is written or replaced; qvmrun runs the code there as
# test.cod. Files named by require are looked up in that directory too: a
# program that includes others is best compiled with quarnc in its own
# directory.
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
cp "$source" "$work/$name"
cd "$work"
PATH="$build/qasm:$PATH" "$build/compiler/quarnc" "$name"
code=${name%.*}.cod
if [ ! -f "$code" ]; then
  echo "no code file was written"
  exit 1
fi
[ "$code" = test.cod ] || cp "$code" test.cod
"$build/qvmrun/qvmrun"

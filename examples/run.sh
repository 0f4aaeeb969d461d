#!/usr/bin/env bash
# Builds the tool chain into build/ and runs one Quarn program through
# quarnc -> qasm -> qvmrun.
# Usage: examples/run.sh [source.q]    (no argument: examples/hello.q)
# The source is compiled from a temporary copy (require paths stay relative
# to the current directory); qvmrun runs the code there as test.cod.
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

cp "$source" "$work/program.q"
PATH="$build/qasm:$PATH" "$build/compiler/quarnc" "$work/program.q"
if [ ! -f "$work/program.cod" ]; then
  echo "no code file was written"
  exit 1
fi
cp "$work/program.cod" "$work/test.cod"
cd "$work"
"$build/qvmrun/qvmrun"

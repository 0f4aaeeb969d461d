#!/usr/bin/env bash
# Compiles every Quarn source of the repository and of the compiler fuzz
# corpus with two builds of the tool chain, and assembles every input of the
# assembler fuzz corpus with both; lists the inputs whose ".asm", ".cod",
# ".qdbg" or ".cdbg" bytes, whose messages or whose exit codes differ. Each
# directory holds quarnc and qasm.
# Usage: bash tests/compare_compilers.sh OLD_DIR NEW_DIR [report-file]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
report=${3:-/dev/stdout}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the build in [1] on source [2] in a fresh directory [3]; leaves
# prog.asm, prog.cod, prog.qdbg, prog.cdbg, console and status there.
compile() {
  mkdir -p "$3"
  cp -- "$2" "$3/prog.q"
  printf 'int shared;\r\nint twice(int n) { return n * 2; }\r\n' >"$3/lib.q"
  (cd "$3" && PATH="$1:$PATH" timeout 20 "$1/quarnc" prog.q >console 2>&1; echo $? >status)
}

# True when both files are missing or hold the same bytes.
same_file() {
  if [ -e "$1" ] || [ -e "$2" ]; then cmp -s "$1" "$2"; fi
}

# True when each of the files [3...] is the same in directories [1] and [2].
same_outputs() {
  local a=$1 b=$2 name
  shift 2
  for name in "$@"; do
    same_file "$a/$name" "$b/$name" || return 1
  done
}

same=0
differ=0
: >"$work/list"
find "$root/examples" "$root/bench/programs" "$root/tests" -name '*.q' -type f >>"$work/list"
find "$root/fuzz/corpus/fuzz_compiler/" -type f >>"$work/list" 2>/dev/null
while IFS= read -r source; do
  rm -rf "$work/a" "$work/b"
  compile "$old" "$source" "$work/a"
  compile "$new" "$source" "$work/b"
  if same_outputs "$work/a" "$work/b" prog.asm prog.cod prog.qdbg prog.cdbg console status; then
    same=$((same + 1))
  else
    differ=$((differ + 1))
    echo "differs: $source" >>"$report"
  fi
done <"$work/list"

# The assembler alone: its code file and its messages.
while IFS= read -r source; do
  rm -rf "$work/a" "$work/b"
  for side in a b; do
    mkdir -p "$work/$side"
    cp -- "$source" "$work/$side/prog.asm"
  done
  (cd "$work/a" && timeout 20 "$old/qasm" prog.asm >console 2>&1)
  (cd "$work/b" && timeout 20 "$new/qasm" prog.asm >console 2>&1)
  if same_outputs "$work/a" "$work/b" prog.cod prog.cdbg console; then
    same=$((same + 1))
  else
    differ=$((differ + 1))
    echo "differs: $source" >>"$report"
  fi
done < <(find "$root/fuzz/corpus/fuzz_asm/" -type f)
echo "same: $same, different: $differ" >>"$report"

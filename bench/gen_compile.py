#!/usr/bin/env python3
"""Writes the same generated program in Quarn and in Lua for the compile
throughput benchmark: blocks of ten-line functions, each calling the one
before it, until the Quarn file holds the requested number of lines.

Usage: gen_compile.py LINES OUT.q OUT.lua
Quarn source lines end in CR LF, as the compiler's reader expects."""
import sys


def quarn_function(k):
    call = f"b = b + f{k - 1}(b);" if k > 0 else "b = b + 1;"
    return [
        f"int f{k}(int a)",
        "{",
        "  int b;",
        f"  b = a + {k};",
        "  b = b * 3 - a;",
        "  if (b > 100) b = b - 100; else b = b + 1;",
        "  for (a = 0; a < 10; a = a + 1) b = b + a;",
        f"  {call}",
        "  return b;",
        "}",
    ]


def lua_function(k):
    call = f"b = b + f{k - 1}(b)" if k > 0 else "b = b + 1"
    return [
        f"function f{k}(a)",
        "  local b",
        f"  b = a + {k}",
        "  b = b * 3 - a",
        "  if b > 100 then b = b - 100 else b = b + 1 end",
        "  for i = 0, 9 do b = b + i end",
        f"  {call}",
        "  return b",
        "end",
        "",
    ]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    lines = int(sys.argv[1])
    count = max(1, (lines - 4) // 10)
    quarn, lua = [], []
    for k in range(count):
        quarn += quarn_function(k)
        lua += lua_function(k)
    quarn += ["void main()", "{", f"  do f{count - 1}(1);", "}"]
    lua += [f"print(f{count - 1}(1))"]
    with open(sys.argv[2], "w", newline="") as out:
        out.write("".join(line + "\r\n" for line in quarn))
    with open(sys.argv[3], "w", newline="") as out:
        out.write("".join(line + "\n" for line in lua))


if __name__ == "__main__":
    main()

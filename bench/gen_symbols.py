#!/usr/bin/env python3
"""Writes a code file whose code is one HALT and which holds COUNT symbol
records: "main" at offset 0 and COUNT - 1 other distinct names, the shape a
program of that many functions has. qvmrun loads it, runs main and ends, so
its time is the time the VM takes to load the file.

Usage: gen_symbols.py COUNT OUT.cod
"""
import struct
import sys


def main():
    count, out = int(sys.argv[1]), sys.argv[2]
    parts = [struct.pack("<ii", 1, 0), b"\x71"]
    for i in range(count):
        name = b"main" if i == 0 else b"function_%d" % i
        parts.append(bytes([len(name)]) + name + struct.pack("<i", 0))
    with open(out, "wb") as f:
        f.write(b"".join(parts))


if __name__ == "__main__":
    main()

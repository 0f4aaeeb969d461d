void show(int x) {
  if (x > 0) { if (x > 10) do "big"; else do "small"; } else do "not positive";
  if (x > 0) if (x > 10) do "inner big"; else do "inner else";
  if (x == 5) do "five";
}
void main() { show(50); show(5); show(-1); }

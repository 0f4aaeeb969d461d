float g;
void main() { int i; string s; s = "a";
  for (i = 0; i < 1000000; i = i + 1) { i + 1; g; s; 2.5; -i; i > 3 && i < 9; (float) i; }
  do i; }

int calls;
int f(int x) { calls = calls + 1; return x * 2; }
void main() { int i; for (i = 0; i < 1000000; i = i + 1) f(i); do calls; }

int count;
int f(int n) { int i; for (i = 0; i < 3; i = i + 1) return n + i; }
void main() { int i; for (i = 0; i < 1000000; i = i + 1) count = count + f(i) - i; do count; }

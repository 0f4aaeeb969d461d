int f(int x) { return x; }
void main() { int i; i = 0; for (f(0); i < 1000000; i = i + f(1)) f(2); do i; }

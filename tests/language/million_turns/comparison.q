int x;
void main() { int i; for (i = 0; i < 1000000; i = i + 1) x == 1; do "end"; }

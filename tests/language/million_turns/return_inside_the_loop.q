int last(int n) { int i; for (i = 0; i < n; i = i + 1) return i; }
void main() { do last(1000000); }

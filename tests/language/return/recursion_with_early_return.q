int fact(int n) { int r; r = 1; if (n > 1) r = n * fact(n - 1); return r; }
int sum(int n) { if (n < 1) return 0; if (n > 0) return n + sum(n - 1); }
void main() { do fact(10); do sum(40); }

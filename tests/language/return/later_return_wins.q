int f(int n, int m) { if (n > 5) return n; n = m; return n + 1; }
void main() { do f(7, 40); do f(1, 40); }

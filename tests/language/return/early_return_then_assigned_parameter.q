int f(int n) { if (n > 5) return n; n = 0; }
void main() { do f(7); }

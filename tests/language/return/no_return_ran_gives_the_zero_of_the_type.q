int i(int n) { if (n > 5) return n; }
float f(int n) { if (n > 5) return 1.5; }
string s(int n) { if (n > 5) return "six"; }
bool b(int n) { if (n > 5) return n > 6; }
void main() { do i(1); do f(1); do "[" + s(1) + "]"; do b(1); do s(6); }

int count() { int i; int n; for (i = 0; i < 10; i = i + 1) if (i > 6) return i; n = 3; }
void main() { do count() + 1; }

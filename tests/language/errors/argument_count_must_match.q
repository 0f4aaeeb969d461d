int twice(int a) { return a + a; }
void main() { do twice(1, 2); }

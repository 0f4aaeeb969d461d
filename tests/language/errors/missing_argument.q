int f(int a, int b) { return a; }
void main() { do f(1, ); }

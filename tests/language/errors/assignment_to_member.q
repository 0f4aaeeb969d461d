external e;
void main() { e.a = 1; }

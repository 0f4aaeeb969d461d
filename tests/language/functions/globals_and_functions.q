int count;
int add(int a, int b) { return a + b; }
void main() { count = add(1, 2); do count; }

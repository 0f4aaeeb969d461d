int x;
void main() { x = 5 % 0; }

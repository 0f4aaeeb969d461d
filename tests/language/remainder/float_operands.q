float f;
void main() { f = 5.5 % 2.0; }

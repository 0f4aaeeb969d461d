int x;
void main() { if (x == 0) x = 7 % 3; do x; do 17 % 5 + 1; }

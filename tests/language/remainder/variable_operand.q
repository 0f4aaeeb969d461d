int x;
void main() {
  x = 5;
  x = x % 2;
}

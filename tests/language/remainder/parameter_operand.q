int half(int a) {
  return a % 2;
}
void main() { do half(3); }

string s;
void main() { s = "two words"; do s; do "n=" + 5; do "" + 2.5; do "[" + "" + "]";
  s = (string) 42; do s + "!"; do "a&&b"; }

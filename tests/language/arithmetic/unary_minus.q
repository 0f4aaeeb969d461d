void main() { int x; float f; x = 5; do -x; f = 2.5; do -f; do -3 * 2;
  x = -2147483647 - 1; do x; do -x; f = -x; do f; }

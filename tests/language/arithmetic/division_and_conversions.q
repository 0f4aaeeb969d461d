void main() { int x; float f;
  x = 7 / 2; do x; x = 7; do x / 2;
  x = 2.5; do x; f = 2.5; x = f; do x; f = 3.5; x = f; do x;
  x = (int) 3.5; do x; do (int) 3.5; f = 3; do f; }

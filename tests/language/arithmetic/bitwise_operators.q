void main() { int x; x = 12; do x & 10; do x | 3; x = 6 & 3; do x; }

void main() { int i; for (i = 0; i < 3; i = i + 1) { do i; break; continue; } ; ; }

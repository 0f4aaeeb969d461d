void main() { int i; for (i = 5; i < 3; i = i + 1) do i; do i; for (; false ;) do "once"; }

bool b;
void main() { b = 3 > 1; do b; b = 1 > 3; do b; do 2 =< 2; do "B" < "a";
  b = 3 > 1; if (b == false) do "no"; else do "yes"; }

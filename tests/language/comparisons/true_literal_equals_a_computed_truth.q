bool b;
void main() { b = 3 > 1; if (b == true) do "yes"; else do "no"; b = true;
  if (b == (2 > 1)) do "same"; }

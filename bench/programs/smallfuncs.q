/* Many small functions calling each other. */
int inc(int x) { return x + 1; }
int dec(int x) { return x - 1; }
int twice(int x) { return x + x; }
int low(int x) { return x & 65535; }
int pick(int a, int b) { return a | b; }
int step(int x, int i) { return low(twice(inc(x)) + dec(i)); }
int mix(int x, int i) { return pick(step(x, i), low(i)); }

void main()
{
  int i;
  int s;
  s = 0;
  for (i = 0; i < 2000000; i = i + 1) s = mix(s, i);
  do s;
}

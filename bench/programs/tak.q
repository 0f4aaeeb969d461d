/* The Takeuchi function: deep recursion with three parameters, five times. */
int tak(int x, int y, int z)
{
  int r;
  if (y < x) r = tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)); else r = z;
  return r;
}

void main()
{
  int i;
  int s;
  s = 0;
  for (i = 0; i < 5; i = i + 1) s = s + tak(24, 16, 8);
  do s;
}

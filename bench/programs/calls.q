/* Calls of functions with three and four parameters. */
int mix3(int a, int b, int c)
{
  return (a + b * 2 - c) & 1048575;
}

int mix4(int a, int b, int c, int d)
{
  return (a - b + c * 3 + d) & 1048575;
}

void main()
{
  int i;
  int s;
  s = 1;
  for (i = 0; i < 3000000; i = i + 1)
  {
    s = mix3(s, i, 5);
    s = mix4(s, i, 7, 11);
  }
  do s;
}

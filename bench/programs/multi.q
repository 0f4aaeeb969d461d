/* A loop body of several statements over locals. */
void main()
{
  int i;
  int a;
  int b;
  int c;
  int d;
  a = 0;
  b = 0;
  c = 7;
  d = 0;
  for (i = 0; i < 10000000; i = i + 1)
  {
    a = (a + i) & 65535;
    b = (b - 3) & 4095;
    c = c + a - b;
    c = c & 1048575;
    d = d + c;
    d = d & 16777215;
  }
  do a;
  do b;
  do c;
  do d;
}

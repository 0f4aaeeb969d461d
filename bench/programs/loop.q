/* Sums the integers 0 to 39,999,999. The body runs before the test. */
void main()
{
  int i;
  int n;
  int s;
  s = 0;
  n = 40000000;
  for (i = 0; i < n; i = i + 1) s = s + i;
  do s;
}

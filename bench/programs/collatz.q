/* Total Collatz steps of 2 .. 100,000: branches on the lowest bit; halving
   with real division leaves the numbers as whole reals. */
void main()
{
  int n;
  int m;
  int steps;
  steps = 0;
  for (n = 2; n < 100000; n = n + 1)
  {
    m = n;
    for (; m > 1 ;)
    {
      if ((m & 1) == 0) m = m / 2; else m = 3 * m + 1;
      steps = steps + 1;
    }
  }
  do steps;
}

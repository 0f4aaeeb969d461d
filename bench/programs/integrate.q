/* Midpoint rule for the integral of 4 / (1 + x*x) over [0, 1] with 2^23
   steps (pi), shown scaled by 10^8 and rounded. */
void main()
{
  int i;
  int n;
  float h;
  float x;
  float s;
  n = 8388608;
  h = 1.0 / n;
  s = 0.0;
  for (i = 0; i < n; i = i + 1)
  {
    x = i;
    x = (x + 0.5) * h;
    s = s + 4.0 / (1.0 + x * x);
  }
  do (int) (s * h * 100000000.0);
}

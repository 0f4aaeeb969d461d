/* Integers to floats and back: a quarter of i plus an eighth, rounded. */
void main()
{
  int i;
  int k;
  int s;
  float f;
  s = 0;
  for (i = 0; i < 6000000; i = i + 1)
  {
    f = i;
    k = f * 0.25 + 0.125;
    s = (s + k) & 16777215;
  }
  do s;
}

/* 5,000,000 calls of the host's cos. Its results are Singles, so the sum is
   shown in thousandths, where the languages agree. */
float cos(float x);

void main()
{
  int i;
  float s;
  s = 0.0;
  for (i = 0; i < 5000000; i = i + 1) s = s + cos(i);
  do (int) (s * 1000.0);
}

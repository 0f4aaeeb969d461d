/* Three nested loops of 500, 200 and 250 turns. */
void main()
{
  int i;
  int j;
  int k;
  int s;
  s = 0;
  for (i = 0; i < 500; i = i + 1)
    for (j = 0; j < 200; j = j + 1)
      for (k = 0; k < 250; k = k + 1)
        s = s + k - j;
  do s;
}

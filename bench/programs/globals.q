/* Sums kept in globals: every read and write of the loop goes to a global. */
int i;
int n;
int s;
int t;

void main()
{
  s = 0;
  t = 0;
  n = 3000000;
  for (i = 0; i < n; i = i + 1)
  {
    s = s + i;
    t = t + 3;
  }
  do s;
  do t;
}

/* Builds a list of numbers as text, 30,000 times over. */
void main()
{
  int r;
  int i;
  string s;
  for (r = 0; r < 30000; r = r + 1)
  {
    s = "[";
    for (i = 0; i < 50; i = i + 1) s = s + (r + i) + ",";
    s = s + "]";
  }
  do s;
}

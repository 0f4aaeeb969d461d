/* 20,000 rounds of building a 300-character string from 100 pieces. */
void main()
{
  int i;
  int j;
  string s;
  for (i = 0; i < 20000; i = i + 1)
  {
    s = "";
    for (j = 0; j < 100; j = j + 1) s = s + "abc";
  }
  do s;
}

/* Compares words that rotate through four variables. */
void main()
{
  int i;
  int lt;
  int eq;
  string a;
  string b;
  string c;
  string d;
  string t;
  a = "apple";
  b = "apricot";
  c = "banana";
  d = "apple";
  lt = 0;
  eq = 0;
  for (i = 0; i < 5000000; i = i + 1)
  {
    if (a < b) lt = lt + 1;
    if (a == d) eq = eq + 1;
    if (c < a) lt = lt + 2;
    t = a;
    a = b;
    b = c;
    c = d;
    d = t;
  }
  do lt;
  do eq;
}

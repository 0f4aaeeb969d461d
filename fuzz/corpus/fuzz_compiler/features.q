/* most constructs of the language in one file */
int count, limit;
float ratio;
string name;
bool done;
float cos(float x);
int add(int a, int b) { return a + b; }
void show(string s) { do s; }
int twice(int n) { int r; r = n * 2; return (r); }
void main()
{
  int i;
  float f;
  string t;
  external host;
  count = add(1, 2) * 3 - 4 / 2 % 5;
  ratio = 2.5 + 1;
  f = (float) count;
  i = (int) 2.5;
  t = "n=" + count;
  name = "a&&b \" q";
  done = count > 1 && ratio =< 3.0 || false;
  if (count >= 2) show(t); else { do "no"; }
  if (true) i = -i;
  for (i = 0; i < 3; i = i + 1) { count = count & 7 | 1; }
  i = host.item.count;
  asm { "NOP" "PUSHI 1" "POPR R0" }
  sleep 0;
  wait "go";
  signal "sig";
  do cos(0.5);
  do twice(count) == 2;
  break;
  continue;
  return;
}

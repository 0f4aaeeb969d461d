int x;
int x;
bool b;
void f() { return 1; }
void main()
{
  b = 1;
  x = "a";
  if (1 == "a") x = 2;
  y = 3;
}

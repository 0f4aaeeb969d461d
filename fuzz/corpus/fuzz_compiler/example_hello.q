/* hello.q: the default example of examples/run.sh.
   Globals, a function with parameters and a result, if/else, strings,
   the host method cos, and do, which hands a text to the host. */

float cos(float x);

string greeting;
int calls;

/* The result is whatever is on top of the stack when the body ends:
   return puts its value there but does not leave the function. */
int max(int a, int b)
{
  calls = calls + 1;
  if (a > b) return a; else return b;
}

void main()
{
  float r;
  greeting = "Hello from Quarn";
  do greeting;
  do "max(3, 8) = " + max(3, 8);
  do "max(9, 2) = " + max(9, 2);
  r = cos(0.5);
  do "cos(0.5) = " + r;
  do "max was called " + calls + " times";
}

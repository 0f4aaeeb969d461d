/* fib.q: recursion with if/else, and a for loop that prints a table. */

int fib(int n)
{
  if (n < 2) return n; else return fib(n - 1) + fib(n - 2);
}

void main()
{
  int i;
  /* The body of a for runs before its condition is tested. */
  for (i = 0; i =< 10; i = i + 1) do "fib(" + i + ") = " + fib(i);
}

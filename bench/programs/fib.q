/* Recursive Fibonacci: the result of a function is the value left on top of
   the stack at its end, so the branches store into r and r is pushed last. */
int fib(int n)
{
  int r;
  if (n < 2) r = n; else r = fib(n - 1) + fib(n - 2);
  return r;
}

void main()
{
  do fib(32);
}

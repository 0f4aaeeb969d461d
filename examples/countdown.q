/* countdown.q: a counting loop, a condition used as a value, integer
   division at run time and in constants, and sleep, which hands control
   back to the host. */

bool early(int n)
{
  return n > 3;
}

void main()
{
  int i;
  string line;
  for (i = 5; i > 0; i = i - 1)
  {
    /* A function result is a value, not a condition: compare it. The
       literal true is the VM's true, -1, the same value a comparison
       yields, so a bool can be tested against true or false. */
    if (early(i) == false) do "T-" + i; else do "T-" + i + " ...";
  }
  do "liftoff";
  i = 7;
  /* Constants fold with integer division; at run time / is real. */
  line = "7 / 2 folds to " + 7 / 2 + ", i / 2 runs to " + i / 2;
  do line;
  do "sleeping: qvmrun runs the program once, so it stops here";
  sleep 1;
  do "not reached under qvmrun";
}

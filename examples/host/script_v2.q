/* The script as it is edited and compiled again while the host runs: the
   host reloads it, and contexts that start afterwards run this one. */
int repeat(int times, string text);
external robot;

void main()
{
  do "robot starting, version 2";
  do repeat(2, "boop");
  do robot.battery;
  signal "finished version 2";
}

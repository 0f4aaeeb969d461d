/* The script the example host runs first. It calls both host methods, reads
   a property of its robot, sleeps for two turns, waits until the host opens
   the door, reads the host's input text and signals that it has finished. */
int repeat(int times, string text);
float ratio(int part, int whole);
external robot;

void main()
{
  int printed;
  do "robot starting";
  printed = repeat(3, "beep");
  do printed;
  do ratio(3, 4);
  do robot.battery;
  sleep 2;
  wait "door";
  asm { "GETC" "TRAP" }
  signal "finished";
}

bool b;
void main() { b = 1;
 if (1 == "a") do 1; }

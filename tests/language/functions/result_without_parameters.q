int answer() { int t; t = 40; return t + 2; }
string name() { return "quarn"; }
void main() { do answer() + 1; do name() + answer(); }

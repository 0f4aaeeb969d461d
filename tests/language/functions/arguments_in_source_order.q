int sub(int a, int b) { return a - b; }
string join(string a, string b, string c) { return a + b + c; }
void main() { do sub(5, 3); do join("x", "y", "z"); }

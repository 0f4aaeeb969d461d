void main() { do nothing.a; }

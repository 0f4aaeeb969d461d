void main() { string s; s = -"a"; }

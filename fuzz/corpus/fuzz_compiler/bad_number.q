void main() { do 2147483648; }

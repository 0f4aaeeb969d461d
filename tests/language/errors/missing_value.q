void main() { int x; x = ; }

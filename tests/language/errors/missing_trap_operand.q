void main() { do ; }

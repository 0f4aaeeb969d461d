int main() { do "in main"; return 7; }

external e;
void main() { e = "player"; do "assigned"; do e.name; do "never"; }

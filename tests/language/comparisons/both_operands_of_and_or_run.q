int seen;
int mark(int v) { seen = seen + 1; return v; }
void main() { bool b;
  b = (1 > 2) && (mark(1) > 0); b = (2 > 1) || (mark(1) > 0); do seen;
  b = (mark(1) > 0) && false; do seen; do b; }

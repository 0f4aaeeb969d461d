int f() { return 1; do "still running"; return 2; }
void g() { return; do "void goes on"; }
void main() { do f(); g(); }

int f() { return; }

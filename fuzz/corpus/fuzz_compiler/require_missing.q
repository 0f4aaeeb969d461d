require "missing.q"
int a;

require "input.q"
int a;

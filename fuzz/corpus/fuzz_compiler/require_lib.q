require "lib.q"
void main() { shared = twice(3); do shared; }

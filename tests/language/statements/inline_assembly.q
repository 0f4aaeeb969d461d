void main() { asm { "PUSHI 42" "TRAP" } }

void main() { wait "go"; signal "done"; sleep 0; do "after"; sleep 1; do "never"; }

float cos(float x);
float r;
void main() { r = cos(0.5); do r; }

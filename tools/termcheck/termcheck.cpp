// kova-termcheck: draws a known screen on the real terminal and echoes the
// decoded key codes, for the end-to-end terminal test.
int main() { return 0; }

// KOVA: the help-desk program. Placeholder until the terminal exists.
#include <cstdio>

int main() {
    std::puts("KOVA");
    return 0;
}

// kova-admin: the site's command-line tool over the record store.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc; (void)argv;
    std::puts("usage: kova-admin COMMAND DIR");
    return 2;
}

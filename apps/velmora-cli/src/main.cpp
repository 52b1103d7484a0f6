// velmora-cli: the command-line and headless form of the Velmora layered image editor.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::puts("velmora-cli");
    return 0;
}

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("Savoli Desktop 0.1.20\n", stdout);
        return 0;
    }
    std::fputs("Error: the window is not built yet\n", stderr);
    return 1;
}

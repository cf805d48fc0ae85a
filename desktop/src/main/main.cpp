/*
 * Passes the arguments after argv[0] to desktop_main, whose result becomes the exit code.
 */
#include <string>
#include <vector>

#include "main/desktop_main.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return shell::desktop_main(arguments);
}

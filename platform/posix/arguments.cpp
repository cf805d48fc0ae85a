/*
 * Copies the command line into owned strings, keeping argv[0], the program's own name, apart from
 * the arguments after it.
 */
#include "platform/arguments.h"

namespace platform {

std::vector<std::string> process_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

std::string program_argument(int argc, char** argv) { return argc > 0 ? argv[0] : std::string(); }

}  // namespace platform

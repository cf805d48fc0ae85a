// The arguments the process was started with, after the program path. Each
// is compared byte for byte and turned into a path with `path_from_utf8`,
// which gives back exactly the system's own string.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Here the bytes of `argv` as they are. On Windows `argv` is not used: the
// UTF-16 command line (GetCommandLineW) is split by the system's rules and
// each argument written as UTF-8, an unpaired surrogate in the generalized
// form that `path_from_utf8` turns back into the same unit.
std::vector<std::string> process_arguments(int argc, char** argv);

// The program's own name as its starter wrote it, in the same form: here
// `argv[0]`, on Windows the first word of the command line.
std::string program_argument(int argc, char** argv);

}  // namespace platform

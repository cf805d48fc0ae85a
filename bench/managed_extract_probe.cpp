// The managed extraction of one archive into one existing empty folder, by
// the function the install runs, so that it flushes as the program's own
// build does (the Windows build every file). For bench_wine_extract, which
// runs the Windows build's probe under Wine: the probe times the extraction
// itself, so that Wine's start is not counted, and prints
// "seconds <elapsed>" on one line.
//   managed_extract_probe ARCHIVE FOLDER
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "packages/managed_archive.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::process_arguments(argc, argv);
    if (arguments.size() != 2) {
        platform::write_standard_error("usage: managed_extract_probe ARCHIVE FOLDER\n");
        return 64;
    }
    const auto start = std::chrono::steady_clock::now();
    auto extracted =
        packages::extract_managed_zip(platform::path_from_utf8(arguments[0]), platform::path_from_utf8(arguments[1]));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!extracted) {
        platform::write_standard_error("managed_extract_probe: " + extracted.error().message + "\n");
        return 1;
    }
    char line[64];
    std::snprintf(line, sizeof line, "seconds %.6f\n", seconds);
    platform::write_standard_output(line);
    return 0;
}

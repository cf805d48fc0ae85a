#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/https.h"
#include "platform/memory.h"
#include "shell/desktop_main.h"

int main(int argc, char** argv) {
    // First of all: the wiping allocator of libcurl and OpenSSL can be set
    // only before either has allocated anything. A failure shows at the
    // first request, as that request's error.
    (void)platform::https::init_https_libraries();
    platform::return_large_blocks_when_freed();
    const std::vector<std::string> arguments = platform::process_arguments(argc, argv);
    return shell::desktop_main(arguments);
}

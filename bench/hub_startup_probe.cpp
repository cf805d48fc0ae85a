// The hub window in a process of its own (startup_probe.h), started as the
// program starts.
#include "hub_startup.h"
#include "platform/https.h"
#include "platform/memory.h"
#include "startup_probe.h"

int main(int argc, char** argv) {
    // Before libcurl or OpenSSL allocates anything, and the allocator's rule for
    // large blocks, as in the program's own main.
    (void)platform::https::init_https_libraries();
    platform::return_large_blocks_when_freed();
    return bench::run_startup_probe(argc, argv, bench::measure_hub_startup);
}

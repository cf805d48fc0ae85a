// The bare toolkit window in a process of its own (startup_probe.h). With the
// argument "open" it measures nothing: it writes "shown" after its first
// frame and stays open until ended, the memory bench's baseline.
#include "bare_window.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "startup_meter.h"
#include "startup_probe.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::process_arguments(argc, argv);
    if (arguments.empty() || arguments[0] != "open") {
        return bench::run_startup_probe(argc, argv, bench::measure_bare_startup);
    }
    const bool opened = bench::run_bare_window([](bool first) {
        if (first) platform::write_standard_output("shown\n");
        return true;
    });
    return opened ? 0 : 1;
}

// The bare toolkit window in a process of its own (startup_probe.h).
#include "startup_meter.h"
#include "startup_probe.h"

int main(int argc, char** argv) { return bench::run_startup_probe(argc, argv, bench::measure_bare_startup); }

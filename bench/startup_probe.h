// The body of a window probe: one window measured in a process of its own,
// for a bench that starts the process (the Windows program under Wine). The
// argument "idle" keeps the window open to measure its idle CPU; otherwise it
// closes at its first whole frame. The figures go to standard output as one
// line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/console.h"
#include "startup_figures.h"

namespace bench {

inline int run_startup_probe(int argc, char** argv, std::optional<StartupFigures> (*measure)(bool idles)) {
    const std::vector<std::string> arguments = platform::process_arguments(argc, argv);
    const bool idles = !arguments.empty() && arguments[0] == "idle";
    const std::optional<StartupFigures> figures = measure(idles);
    if (!figures) {
        platform::write_standard_error("no window could be opened\n");
        return 1;
    }
    platform::write_standard_output(figures_line(*figures));
    return 0;
}

}  // namespace bench

// The benches' stand-in services: started on loopback addresses of their
// own, with the hub's settings pointed at them through the environment.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "dev_services.h"

namespace bench {

// The bench cannot run without them: a failure to start ends it.
inline dev::DevServices started_services() {
    auto services = dev::DevServices::start();
    if (!services) {
        std::fprintf(stderr, "cannot start the stand-in services: %s\n", services.error().message.c_str());
        std::exit(1);
    }
    services->apply_to_environment();
    return std::move(*services);
}

}  // namespace bench

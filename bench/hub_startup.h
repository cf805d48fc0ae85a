// The hub window measured by the start-up meter's rule.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "hub/desktop_app.h"
#include "hub/hub_window.h"
#include "hub/window_runner.h"
#include "startup_meter.h"

namespace bench {

// The hub window, as desktop_main opens it, without the inbox.
inline std::optional<StartupFigures> measure_hub_startup(bool idles) {
    StartupMeter meter(idles);
    draw::HubImages images = shell::start_hub_images();
    const app::DesktopApp* hub = nullptr;
    auto ran = shell::run_window(
        shell::hub_window_options(),
        [&images, &hub](app::CreationContext& context) {
            auto made = std::make_unique<app::DesktopApp>(context, std::move(images));
            hub = made.get();
            return made;
        },
        [&meter, &hub](std::uint64_t) { return meter.frame(!hub->wants_follow_up()); });
    if (!ran) {
        std::fprintf(stderr, "hub window: %s\n", ran.error().message.c_str());
        return std::nullopt;
    }
    return meter.figures();
}

}  // namespace bench

// The hub window's options and its images, for the program entry and for the
// tests and benchmarks that open the hub's own window.
#pragma once

#include <string_view>

#include "draw/images.h"
#include "hub/window_runner.h"

namespace shell {

inline constexpr std::string_view window_title = "Savoli Desktop";

// The hub window's options, with the embedded icon when it decodes.
WindowOptions hub_window_options();

// The hub's images: the first page's (the sign-in page's) begun at once,
// the rest deferred until that page is on screen.
draw::HubImages start_hub_images();

}  // namespace shell

// The program's entry: the command line, the single running instance, then
// the one window with the hub or the start-up failure.
#pragma once

#include <span>
#include <string>

#include "draw/images.h"
#include "shell/window_runner.h"

namespace shell {

inline constexpr std::string_view window_title = "Savoli Desktop";

// The hub window's options, with the embedded icon when it decodes.
WindowOptions hub_window_options();

// The hub's images: the first page's (the sign-in page's) begun at once,
// the rest deferred until that page is on screen.
draw::HubImages start_hub_images();

// `arguments` are those after the program path. Returns the exit status.
int desktop_main(std::span<const std::string> arguments);

}  // namespace shell

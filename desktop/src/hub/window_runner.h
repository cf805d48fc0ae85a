// The window runner: one GLFW window with an OpenGL 3 surface and a Dear ImGui
// context, and an event loop that sleeps between repaints. The application
// object is made once the window exists and released before the window goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/repaint_signal.h"
#include "app/window_app.h"
#include "draw/images.h"
#include "platform/result.h"

namespace shell {

struct WindowOptions {
    std::string title;
    int width = 0;  // initial inner size, logical points (scaled by the content scale)
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::optional<draw::RgbaImage> icon;  // none: the window has no icon
    // The loop's wake-up, made with the options so that workers started
    // before the window can hold it; the runner connects it while the window runs.
    app::RepaintSignal repaint = app::RepaintSignal();
};

using AppCreator = std::function<std::unique_ptr<app::WindowApp>(app::CreationContext& context)>;

// Called after each frame is on screen, with its number from 0; returning
// false closes the window. For measurements; the hub itself sets none.
using FrameObserver = std::function<bool(std::uint64_t frame_number)>;

// Runs until the window closes. Fails, with the toolkit's description, when
// the window or its drawing surface cannot be made.
platform::Status<> run_window(const WindowOptions& options, const AppCreator& create_app,
                              const FrameObserver& observer = {});

}  // namespace shell

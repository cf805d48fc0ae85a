// Start-up to first frame and idle CPU of the hub window, against a bare
// GLFW + Dear ImGui window with the same sleeping event loop, in one run of
// one program: the first frame is timed over several rounds that alternate
// which window opens first, and the medians count (one opening varies by a
// fifth). Shared by the start-up benchmarks of the Linux and Windows builds.
#pragma once

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/desktop_app.h"
#include "platform/process.h"
#include "shell/desktop_main.h"
#include "shell/window_runner.h"

namespace bench {

using Clock = std::chrono::steady_clock;
inline constexpr int first_frame_rounds = 7;
inline constexpr auto idle_span = std::chrono::seconds(10);
// Start-up work that lands after the first frame (the stored-session check,
// the first page's fonts) is not idling: the idle span starts after it.
inline constexpr auto settle_span = std::chrono::seconds(3);

struct Figures {
    double first_frame_ms = 0;
    double first_frame_cpu_ms = 0;  // of every thread of the process: a loaded machine stretches wall time only
    double idle_cpu_percent = 0;
    int idle_frames = 0;
};

// Of every thread of the process: std::clock is wall time on Windows.
inline double cpu_seconds() { return std::chrono::duration<double>(platform::current_process_cpu_time()).count(); }

// Tracks the first frame, then (unless it stops there) the CPU used while
// the window idles.
struct Meter {
    explicit Meter(bool idle) : idles(idle) {}

    bool idles;
    Clock::time_point start = Clock::now();
    double cpu_start = cpu_seconds();
    Clock::time_point first_frame;
    std::optional<Clock::time_point> idle_start;
    double idle_cpu_start = 0;
    Figures figures;

    // True while the window should stay open.
    bool frame(bool first) {
        const auto now = Clock::now();
        if (first) {
            figures.first_frame_ms = std::chrono::duration<double, std::milli>(now - start).count();
            figures.first_frame_cpu_ms = 1000.0 * (cpu_seconds() - cpu_start);
            first_frame = now;
            return idles;
        }
        if (!idle_start) {
            if (now - first_frame >= settle_span) {
                idle_start = now;
                idle_cpu_start = cpu_seconds();
            }
            return true;
        }
        ++figures.idle_frames;
        if (now - *idle_start < idle_span) return true;
        const double wall = std::chrono::duration<double>(now - *idle_start).count();
        figures.idle_cpu_percent = 100.0 * (cpu_seconds() - idle_cpu_start) / wall;
        return false;
    }
};

// The hub window, as desktop_main opens it, without the inbox.
inline bool measure_hub(Figures& figures, bool idles) {
    Meter meter(idles);
    draw::ImagePreparation images(draw::hub_image_sources());
    auto ran = shell::run_window(
        shell::hub_window_options(),
        [&images](app::CreationContext& context) {
            return std::make_unique<app::DesktopApp>(context, std::move(images));
        },
        [&meter](std::uint64_t frame) { return meter.frame(frame == 0); });
    if (!ran) {
        std::fprintf(stderr, "hub window: %s\n", ran.error().message.c_str());
        return false;
    }
    figures = meter.figures;
    return true;
}

// The smallest window of the same toolkit: default font, one label, and a
// loop that sleeps a second between frames.
inline bool measure_bare(Figures& figures, bool idles) {
    Meter meter(idles);
    if (glfwInit() != GLFW_TRUE) return false;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(1280, 850, "bare", nullptr, nullptr);
    if (window == nullptr) {
        glfwTerminate();
        return false;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    bool first = true;
    while (!glfwWindowShouldClose(window)) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::Begin("bare");
        ImGui::TextUnformatted("Hello");
        ImGui::End();
        ImGui::Render();
        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
        if (!meter.frame(first)) break;
        first = false;
        glfwWaitEventsTimeout(1.0);
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    figures = meter.figures;
    return true;
}


inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Medians {
    double wall_ms = 0;
    double cpu_ms = 0;
};

using Measure = std::function<bool(Figures&, bool)>;

// Medians of the first frame over the rounds; false when a window did not open.
inline bool first_frames(const Measure& bare, const Measure& hub, Medians& bare_medians, Medians& hub_medians) {
    std::vector<double> bare_wall, bare_cpu, hub_wall, hub_cpu;
    for (int round = 0; round < first_frame_rounds; ++round) {
        Figures b, h;
        const bool bare_first = round % 2 == 0;
        if (bare_first && !bare(b, false)) return false;
        if (!hub(h, false)) return false;
        if (!bare_first && !bare(b, false)) return false;
        bare_wall.push_back(b.first_frame_ms);
        bare_cpu.push_back(b.first_frame_cpu_ms);
        hub_wall.push_back(h.first_frame_ms);
        hub_cpu.push_back(h.first_frame_cpu_ms);
    }
    bare_medians = {median(bare_wall), median(bare_cpu)};
    hub_medians = {median(hub_wall), median(hub_cpu)};
    return true;
}


// Measures both windows and prints the figures and their ratios; the exit
// status of the benchmark.
inline int compare_startup() {
    Medians bare_first, hub_first;
    Figures bare, hub;
    if (!first_frames(measure_bare, measure_hub, bare_first, hub_first) || !measure_bare(bare, true) ||
        !measure_hub(hub, true)) {
        std::fprintf(stderr, "no window could be opened (is there a display?)\n");
        return 1;
    }
    std::printf("start-up to first frame, median of %d: bare %.1f ms, hub %.1f ms, ratio %.2f\n", first_frame_rounds,
                bare_first.wall_ms, hub_first.wall_ms, hub_first.wall_ms / bare_first.wall_ms);
    std::printf("CPU to first frame, median of %d: bare %.1f ms, hub %.1f ms, ratio %.2f\n", first_frame_rounds,
                bare_first.cpu_ms, hub_first.cpu_ms, hub_first.cpu_ms / bare_first.cpu_ms);
    std::printf("idle frames: bare %d, hub %d\n", bare.idle_frames, hub.idle_frames);
    std::printf("idle CPU over %lld s: bare %.2f %%, hub %.2f %%, ratio %.2f\n",
                static_cast<long long>(idle_span.count()), bare.idle_cpu_percent, hub.idle_cpu_percent,
                bare.idle_cpu_percent > 0 ? hub.idle_cpu_percent / bare.idle_cpu_percent : 0.0);
    return 0;
}

}  // namespace bench

// Start-up to first frame and idle CPU of the hub window, against a bare
// GLFW + Dear ImGui window with the same sleeping event loop, in one run.
// Needs a display:  xvfb-run -a build/bench/shell_startup_bench
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "main/desktop_app.h"
#include "main/desktop_main.h"
#include "main/window_runner.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto idle_span = std::chrono::seconds(10);
// Start-up work that lands after the first frame (the stored-session check,
// the first page's fonts) is not idling: the idle span starts after it.
constexpr auto settle_span = std::chrono::seconds(3);

struct Figures {
    double first_frame_ms = 0;
    double first_frame_cpu_ms = 0;  // of every thread of the process: a loaded machine stretches wall time only
    double idle_cpu_percent = 0;
    int idle_frames = 0;
};

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Tracks the first frame, then the CPU used while the window idles.
struct Meter {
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
            return true;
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
bool measure_hub(Figures& figures) {
    Meter meter;
    auto ran = shell::run_window(
        shell::hub_window_options(),
        [](shell::CreationContext& context) { return std::make_unique<shell::DesktopApp>(context); },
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
bool measure_bare(Figures& figures) {
    Meter meter;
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

}  // namespace

int main() {
    Figures bare, hub;
    if (!measure_bare(bare) || !measure_hub(hub)) {
        std::fprintf(stderr, "no window could be opened (is there a display?)\n");
        return 1;
    }
    std::printf("start-up to first frame: bare %.1f ms, hub %.1f ms, ratio %.2f\n", bare.first_frame_ms,
                hub.first_frame_ms, hub.first_frame_ms / bare.first_frame_ms);
    std::printf("CPU to first frame: bare %.1f ms, hub %.1f ms, ratio %.2f\n", bare.first_frame_cpu_ms,
                hub.first_frame_cpu_ms, hub.first_frame_cpu_ms / bare.first_frame_cpu_ms);
    std::printf("idle frames: bare %d, hub %d\n", bare.idle_frames, hub.idle_frames);
    std::printf("idle CPU over %lld s: bare %.2f %%, hub %.2f %%, ratio %.2f\n",
                static_cast<long long>(idle_span.count()), bare.idle_cpu_percent, hub.idle_cpu_percent,
                bare.idle_cpu_percent > 0 ? hub.idle_cpu_percent / bare.idle_cpu_percent : 0.0);
    return 0;
}

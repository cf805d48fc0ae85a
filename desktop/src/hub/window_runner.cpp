#include "hub/window_runner.h"

#include <GLFW/glfw3.h>
#ifdef _WIN32
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#endif
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <utility>
#include <vector>

#include "hub/backdrop.h"
#include "hub/key_latch.h"
#include "platform/input_method.h"

namespace shell {

using app::CreationContext;
using app::Frame;
using app::RepaintSignal;
using app::ViewportCommand;
using app::WindowApp;
using draw::RgbaImage;

namespace {

// The toolkit's own clear colour.
constexpr float clear_red = 8.0f / 255.0f;
constexpr float clear_green = 8.0f / 255.0f;
constexpr float clear_blue = 8.0f / 255.0f;
constexpr float clear_alpha = 180.0f / 255.0f;

constexpr const char* glsl_version = "#version 130";

platform::Error glfw_failure(const char* fallback) {
    const char* description = nullptr;
    glfwGetError(&description);
    return platform::Error{description != nullptr ? description : fallback};
}

// GLFW from init to terminate; requests to repaint reach the loop only meanwhile.
class GlfwSession {
public:
    explicit GlfwSession(const RepaintSignal& repaint) : repaint_(repaint) { repaint_.connect(); }
    GlfwSession(const GlfwSession&) = delete;
    GlfwSession& operator=(const GlfwSession&) = delete;
    ~GlfwSession() {
        repaint_.disconnect();
        glfwTerminate();
    }

private:
    const RepaintSignal& repaint_;
};

struct WindowDeleter {
    void operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }
};
using WindowHandle = std::unique_ptr<GLFWwindow, WindowDeleter>;

platform::Result<WindowHandle> open_window(const WindowOptions& options) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // The size is in logical points: the window opens scaled by its monitor's content scale.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    WindowHandle window(glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr));
    if (!window) return platform::fail(glfw_failure("The window could not be created"));
    if (options.icon) {
        // GLFW copies the pixels before it returns.
        RgbaImage icon = *options.icon;
        GLFWimage image{icon.width, icon.height, icon.pixels.data()};
        glfwSetWindowIcon(window.get(), 1, &image);
    }
    glfwMakeContextCurrent(window.get());
    glfwSwapInterval(1);
    return window;
}

float content_scale(GLFWwindow* window) {
    float x = 1.0f;
    float y = 1.0f;
    glfwGetWindowContentScale(window, &x, &y);
    return x > 0.0f ? x : 1.0f;
}

// The smallest size, in logical points, at the window's current scale.
void limit_size(GLFWwindow* window, const WindowOptions& options, float scale) {
    const auto scaled = [scale](int points) { return static_cast<int>(static_cast<float>(points) * scale + 0.5f); };
    glfwSetWindowSizeLimits(window, scaled(options.min_width), scaled(options.min_height), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
}

// Follows the window's content scale from one frame to the next.
class ScaleWatch {
public:
    ScaleWatch(GLFWwindow* window, const WindowOptions& options, float scale)
        : window_(window), options_(options), scale_(scale) {
        limit_size(window_, options_, scale_);
    }

    void apply(WindowApp& hub) {
        const float now = content_scale(window_);
        if (now == scale_) return;
        scale_ = now;
        limit_size(window_, options_, scale_);
        hub.set_content_scale(scale_);
    }

private:
    GLFWwindow* window_;
    const WindowOptions& options_;
    float scale_;
};

// The toolkit's context with both backends, shut down in reverse.
class GuiSession {
public:
    explicit GuiSession(GLFWwindow* window) {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Nothing of the window is kept between runs.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        glfw_ready_ = ImGui_ImplGlfw_InitForOpenGL(window, true);
        gl_ready_ = glfw_ready_ && ImGui_ImplOpenGL3_Init(glsl_version);
    }
    GuiSession(const GuiSession&) = delete;
    GuiSession& operator=(const GuiSession&) = delete;
    ~GuiSession() {
        if (gl_ready_) ImGui_ImplOpenGL3_Shutdown();
        if (glfw_ready_) ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
    }

    bool ready() const { return gl_ready_; }

private:
    bool glfw_ready_ = false;
    bool gl_ready_ = false;
};

// What the last drawn frame put on the screen. An idle repaint mostly builds
// the same picture again, and a software renderer spends nearly all of such a
// repaint filling the same pixels once more; an unchanged picture is left as
// it stands. Images keep their pixels for their texture's life, so equal
// draw data means an equal picture, unless the system lost the window's
// contents (it then asks for a refresh) or a callback draws.
class ScreenMemo {
public:
    ScreenMemo() = default;
    ScreenMemo(const ScreenMemo&) = delete;
    ScreenMemo& operator=(const ScreenMemo&) = delete;

    void forget() { held_ = false; }

    // A frame whose texts wait for glyphs is held back: the picture on screen
    // stays until the next frame, which has them, rather than showing with
    // those texts left out. Never twice in a row, so that a page that keeps
    // meeting new glyphs still shows.
    bool holds_back(bool glyphs_pending) {
        held_back_ = glyphs_pending && !held_back_;
        return held_back_;
    }

    // True when the frame must be drawn; remembers it as what will be on screen.
    bool needs_drawing(const ImDrawData& data, int width, int height) {
        picture_.clear();
        add(width);
        add(height);
        add(data.DisplayPos);
        add(data.DisplaySize);
        add(data.FramebufferScale);
        add(data.CmdListsCount);
        bool has_callback = false;
        for (int i = 0; i < data.CmdListsCount; ++i) {
            const ImDrawList& list = *data.CmdLists[i];
            add_bytes(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.size_in_bytes()));
            add_bytes(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.size_in_bytes()));
            add(list.CmdBuffer.Size);
            for (const ImDrawCmd& command : list.CmdBuffer) {
                add(command.ClipRect);
                add(command.TextureId);
                add(command.VtxOffset);
                add(command.IdxOffset);
                add(command.ElemCount);
                has_callback = has_callback || command.UserCallback != nullptr;
            }
        }
        const bool same = held_ && !has_callback && picture_ == shown_;
        std::swap(picture_, shown_);
        held_ = true;
        return !same;
    }

private:
    template <class T>
    void add(const T& value) {
        add_bytes(&value, sizeof value);
    }
    void add_bytes(const void* bytes, std::size_t count) {
        const auto* first = static_cast<const unsigned char*>(bytes);
        picture_.insert(picture_.end(), first, first + count);
    }

    std::vector<unsigned char> picture_;
    std::vector<unsigned char> shown_;
    bool held_ = false;
    bool held_back_ = false;
};

KeyAction key_action(int action) {
    if (action == GLFW_PRESS) return KeyAction::Press;
    return action == GLFW_RELEASE ? KeyAction::Release : KeyAction::Repeat;
}

int glfw_action(KeyAction action) {
    switch (action) {
        case KeyAction::Press: return GLFW_PRESS;
        case KeyAction::Release: return GLFW_RELEASE;
        case KeyAction::Repeat: return GLFW_REPEAT;
    }
    return GLFW_REPEAT;
}

// The window's callbacks of the loop's own, through its user pointer: a
// refresh forgets the picture on screen, and keys go through the latch on
// their way to the toolkit.
class WindowHooks {
public:
    WindowHooks(GLFWwindow* window, ScreenMemo& screen)
        : window_(window), screen_(screen), keys_([window](const KeyEvent& event) {
              ImGui_ImplGlfw_KeyCallback(window, event.key, event.scancode, glfw_action(event.action), event.mods);
          }) {
        glfwSetWindowUserPointer(window_, this);
        glfwSetWindowRefreshCallback(window_, [](GLFWwindow* w) { hooks(w).screen_.forget(); });
        toolkit_keys_ = glfwSetKeyCallback(window_, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
            hooks(w).keys_.take(KeyEvent{key, scancode, key_action(action), mods});
        });
    }
    WindowHooks(const WindowHooks&) = delete;
    WindowHooks& operator=(const WindowHooks&) = delete;
    ~WindowHooks() {
        glfwSetKeyCallback(window_, toolkit_keys_);
        glfwSetWindowRefreshCallback(window_, nullptr);
        glfwSetWindowUserPointer(window_, nullptr);
    }

    KeyLatch& keys() { return keys_; }

private:
    static WindowHooks& hooks(GLFWwindow* window) {
        return *static_cast<WindowHooks*>(glfwGetWindowUserPointer(window));
    }

    GLFWwindow* window_;
    ScreenMemo& screen_;
    KeyLatch keys_;
    GLFWkeyfun toolkit_keys_ = nullptr;
};

// The system's own window behind GLFW's, for the input method's messages,
// which GLFW does not report.
void* native_window(GLFWwindow* window) {
#ifdef _WIN32
    return glfwGetWin32Window(window);
#else
    (void)window;
    return nullptr;
#endif
}

// One pass of the app over a new toolkit frame: its logic, then its drawing.
void build_frame(WindowApp& hub, Frame& frame) {
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    hub.logic(frame);
    hub.ui(frame);
    ImGui::Render();
}

void draw_frame(GLFWwindow* window, WindowApp& hub, Frame& frame, ScreenMemo& screen) {
    if (hub.prepare_fonts()) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
        screen.forget();
    }
    ImGui_ImplOpenGL3_NewFrame();  // the first one makes the font texture
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (atlas.TexPixelsAlpha8 != nullptr || atlas.TexPixelsRGBA32 != nullptr) {
        // The texture holds the atlas's pixels now; nothing reads this side's
        // copies (an alpha one and a colour one) before the next build makes
        // new ones. Their pages go back with the deferred images' (a trim
        // here would walk the heap on the way to the first frame).
        atlas.ClearTexData();
    }
    build_frame(hub, frame);
    if (screen.holds_back(hub.wants_follow_up())) return;
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    if (!screen.needs_drawing(*ImGui::GetDrawData(), width, height)) return;
    glViewport(0, 0, width, height);
    glClearColor(clear_red, clear_green, clear_blue, clear_alpha);
    glClear(GL_COLOR_BUFFER_BIT);
    if (const auto backdrop = take_backdrop(*ImGui::GetDrawData(), atlas.TexID, atlas.TexUvWhitePixel)) {
        // Opaque, so the blended fill would have left full alpha too.
        glClearColor(backdrop->red, backdrop->green, backdrop->blue, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

void carry_out_viewport_commands(GLFWwindow* window, const std::vector<ViewportCommand>& commands) {
    for (ViewportCommand command : commands) {
        switch (command) {
            case ViewportCommand::Show:
                if (glfwGetWindowAttrib(window, GLFW_ICONIFIED) != 0) glfwRestoreWindow(window);
                glfwShowWindow(window);
                break;
            case ViewportCommand::Focus: glfwFocusWindow(window); break;
        }
    }
}

// Before anything is drawn, the first page is laid out once: the glyphs its
// texts meet go into the atlas before the first frame, so that frame holds
// all its text and the font texture is made once, from the atlas that has
// them, rather than a frame drawn with texts left out and then again. The
// pass is a frame like the others but for its picture, which has no texture
// yet and is dropped.
void lay_out_first_frame(GLFWwindow* window, WindowApp& hub, const RepaintSignal& repaint) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (!atlas.IsBuilt()) atlas.Build();  // an app of the toolkit's own font: the backend has not built it yet
    Frame frame(false, repaint);
    build_frame(hub, frame);
    carry_out_viewport_commands(window, frame.viewport_commands());
}

// Sleeps until the repaint timer runs out or an event arrives (input, or a
// worker's repaint request). True when woken early by an event.
bool wait_for_repaint(std::chrono::milliseconds delay) {
    const auto start = std::chrono::steady_clock::now();
    glfwWaitEventsTimeout(std::chrono::duration<double>(delay).count());
    return std::chrono::steady_clock::now() - start < delay;
}

// A press and its release can arrive in one poll: the toolkit then saw the
// button held, and needs a frame with it up before anything else, or the
// next press merges with this one into a drag and a click is lost.
bool buttons_unsettled(GLFWwindow* window) {
    const ImGuiIO& io = ImGui::GetIO();
    for (int button = 0; button < IM_ARRAYSIZE(io.MouseDown) && button <= GLFW_MOUSE_BUTTON_LAST; ++button) {
        if (io.MouseDown[button] != (glfwGetMouseButton(window, button) == GLFW_PRESS)) return true;
    }
    return false;
}

void run_loop(GLFWwindow* window, WindowApp& hub, const RepaintSignal& repaint, const FrameObserver& observer,
              ScaleWatch& scale) {
    ScreenMemo screen;
    WindowHooks hooks(window, screen);
    // Without it the composer counts every Enter, as where no watch follows.
    auto input_method = platform::InputMethodWatch::watch(native_window(window));
    lay_out_first_frame(window, hub, repaint);
    std::uint64_t frame_number = 0;
    // The toolkit settles hover and layout one frame after the input that
    // changed them, so an event gets a second frame straight after the first.
    bool follow_up = true;
    while (true) {
        scale.apply(hub);
        Frame frame(glfwWindowShouldClose(window) != 0, repaint);
        if (input_method) frame.set_input_method(input_method->take());
        draw_frame(window, hub, frame, screen);
        carry_out_viewport_commands(window, frame.viewport_commands());
        if (frame.closes()) return;
        if (frame.close_requested()) glfwSetWindowShouldClose(window, GLFW_FALSE);
        if (observer && !observer(frame_number)) return;
        ++frame_number;
        const bool keys_unsettled = hooks.keys().next_frame();
        if (follow_up || hub.wants_follow_up() || buttons_unsettled(window) || keys_unsettled) {
            glfwPollEvents();
            follow_up = false;
        } else {
            follow_up = wait_for_repaint(frame.repaint_delay());
        }
    }
}

}  // namespace

platform::Status<> run_window(const WindowOptions& options, const AppCreator& create_app, const FrameObserver& observer) {
    CreationContext context;
    context.repaint = options.repaint;
    if (glfwInit() != GLFW_TRUE) {
        auto failure = glfw_failure("The windowing system could not be started");
        glfwTerminate();
        return platform::fail(std::move(failure));
    }
    GlfwSession glfw(context.repaint);
    auto window = open_window(options);
    if (!window) return window.failure();
    GuiSession gui(window->get());
    if (!gui.ready()) return platform::fail("The drawing surface could not be created");

    context.content_scale = content_scale(window->get());
    ScaleWatch scale(window->get(), options, context.content_scale);
    // The app goes before the toolkit context: it frees its GPU images.
    std::unique_ptr<WindowApp> hub = create_app(context);
    run_loop(window->get(), *hub, context.repaint, observer, scale);
    hub.reset();
    return {};
}

}  // namespace shell

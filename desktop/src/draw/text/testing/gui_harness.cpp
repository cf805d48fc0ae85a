/*
 * Opens an OpenGL window, starts the toolkit and the text layer in it, and draws one page per
 * call. open() fills the harness step by step, so a failed step leaves the destructors to undo the
 * earlier ones. frame() brings the font texture up to date before it starts the toolkit's frame
 * around the page. read_back() copies the back buffer, so it has to follow a frame() with `keep`
 * set.
 */
#include "draw/text/testing/gui_harness.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstring>

namespace text_testing {

// Owns what open() has started so far. The flags and null checks let a half-opened window be torn
// down, and the order matters: the renderer needs the GL context and both backends need the
// toolkit's context, so these go before the window.
struct GuiHarness::Window {
    GLFWwindow* handle = nullptr;
    ImGuiContext* context = nullptr;
    bool glfw_backend = false;
    bool gl_backend = false;

    ~Window() {
        if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
        if (glfw_backend) ImGui_ImplGlfw_Shutdown();
        if (context) ImGui::DestroyContext(context);
        if (handle) glfwDestroyWindow(handle);
        glfwTerminate();
    }
};

platform::Result<std::unique_ptr<GuiHarness>> GuiHarness::open(int width, int height) {
    std::unique_ptr<GuiHarness> harness(new GuiHarness());
    // Returns before `window_` exists, so glfwTerminate() runs only after a successful start.
    if (!glfwInit()) return platform::fail("The display could not be opened");
    harness->window_ = std::make_unique<Window>();
    Window& window = *harness->window_;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    window.handle = glfwCreateWindow(width, height, "Thai text", nullptr, nullptr);
    if (!window.handle) return platform::fail("The window could not be opened");
    glfwMakeContextCurrent(window.handle);
    // Swaps do not wait for the display's refresh, which would otherwise set the pace of the
    // frames.
    glfwSwapInterval(0);

    IMGUI_CHECKVERSION();
    window.context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // No settings file is read or written, so one run cannot change the next.
    io.IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.Colors[ImGuiCol_WindowBg] = ImVec4(14 / 255.0f, 20 / 255.0f, 32 / 255.0f, 1.0f);
    style.Colors[ImGuiCol_Text] = ImVec4(242 / 255.0f, 247 / 255.0f, 1.0f, 1.0f);
    style.Colors[ImGuiCol_Button] = ImVec4(19 / 255.0f, 26 / 255.0f, 41 / 255.0f, 1.0f);
    style.ItemSpacing = ImVec2(8, 8);
    style.FramePadding = ImVec2(12, 7);

    // The layer adds its fonts to the atlas before the renderer makes its device objects, which
    // upload the font texture.
    auto layer = text::TextLayer::create(*io.Fonts, text::hub_fonts);
    if (!layer) return layer.failure();
    harness->layer_ = std::move(*layer);

    window.glfw_backend = ImGui_ImplGlfw_InitForOpenGL(window.handle, false);
    window.gl_backend = ImGui_ImplOpenGL3_Init("#version 150");
    // Made now, so that the backend's first frame does not upload the atlas a second time.
    if (!window.glfw_backend || !window.gl_backend || !ImGui_ImplOpenGL3_CreateDeviceObjects()) {
        return platform::fail("The renderer could not be started");
    }
    return harness;
}

GuiHarness::~GuiHarness() {
    // The layer goes first because it was created on the atlas of the toolkit context that Window
    // destroys.
    layer_.reset();
    window_.reset();
}

void GuiHarness::frame(const std::function<void()>& page, bool keep) {
    glfwPollEvents();
    // Has to come before ImGui::NewFrame(), which locks the atlas against changes until the frame
    // ends.
    if (layer_->update_atlas()) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::Begin("page", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    page();
    ImGui::End();
    ImGui::Render();
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window_->handle, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (keep) {
        // After a swap the back buffer's contents are undefined, so a kept frame is finished in
        // place.
        glFinish();
    } else {
        glfwSwapBuffers(window_->handle);
    }
}

Frame GuiHarness::read_back() const {
    Frame frame;
    glfwGetFramebufferSize(window_->handle, &frame.width, &frame.height);
    const auto row = static_cast<std::size_t>(frame.width) * 4;
    std::vector<unsigned char> bottom_up(row * static_cast<std::size_t>(frame.height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    frame.rgba.resize(bottom_up.size());
    // OpenGL returns the bottom row first, so rows are copied in reverse: at a height of 3, row 0
    // comes from row 2.
    for (int y = 0; y < frame.height; ++y) {
        std::memcpy(frame.rgba.data() + static_cast<std::size_t>(y) * row,
                    bottom_up.data() + static_cast<std::size_t>(frame.height - 1 - y) * row, row);
    }
    return frame;
}

}  // namespace text_testing

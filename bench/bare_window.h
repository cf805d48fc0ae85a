// The baseline of the window benchmarks: the smallest window of the hub's
// toolkit, with its default font, one label, and a loop that sleeps up to a
// second between frames, as the hub's idle loop does.
#pragma once

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <functional>

namespace bench {

// Opens the window and calls `shown(first)` after each frame is on screen;
// the window closes when it returns false. False when no window opened.
inline bool run_bare_window(const std::function<bool(bool first)>& shown) {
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
        // A window of a given size shows in its first frame; one left to fit
        // its content is hidden in that frame, which then draws nothing.
        ImGui::SetNextWindowPos(ImVec2(60, 60), ImGuiCond_Once);
        ImGui::SetNextWindowSize(ImVec2(200, 80), ImGuiCond_Once);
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
        if (!shown(first)) break;
        first = false;
        glfwWaitEventsTimeout(1.0);
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return true;
}

}  // namespace bench

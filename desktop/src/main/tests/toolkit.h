// A toolkit context without a window for tests of drawing code: the hub's
// fonts at one content scale, frames that draw into one window and end
// without rendering.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>

#include "main/hub_text.h"
#include "main/style.h"

namespace shell {

class Toolkit {
public:
    explicit Toolkit(float scale) : context_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(2000, 1400);
        text_ = std::make_unique<HubText>(*io.Fonts, scale);
        apply_scaled_style(ImGui::GetStyle(), scale);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~Toolkit() {
        text_.reset();
        ImGui::DestroyContext(context_);
    }
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    const HubText& text() const { return *text_; }

    // One frame, with the input the test set on the toolkit's IO before it.
    void frame(const std::function<void()>& body) {
        text_->update_atlas();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::EndFrame();
    }

    // A primary-button click at `at` (pixels) over three frames: up, down, up.
    void click(ImVec2 at, const std::function<void()>& body) {
        ImGuiIO& io = ImGui::GetIO();
        for (const bool down : {false, true, false}) {
            io.MousePos = at;
            io.MouseDown[0] = down;
            frame(body);
        }
    }

    // Twice, so that glyphs met in the first frame are in the atlas.
    void frames(const std::function<void()>& body) {
        for (int i = 0; i < 2; ++i) frame(body);
    }

private:
    ImGuiContext* context_;
    std::unique_ptr<HubText> text_;
};

}  // namespace shell

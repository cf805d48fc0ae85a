// A toolkit context without a window for tests of drawing code: the hub's
// fonts at one content scale, frames that draw into one window and end
// without rendering.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "draw/hub_text.h"
#include "draw/style.h"
#include "drawn_extent.h"

namespace draw {

class Toolkit {
public:
    explicit Toolkit(float scale) : Toolkit() {
        own_text_ = std::make_unique<HubText>(*ImGui::GetIO().Fonts, scale);
        apply_scaled_style(ImGui::GetStyle(), scale);
        use_text(*own_text_);
    }
    // The context alone, for an object that registers the fonts itself;
    // `use_text` names them before the first frame.
    struct Bare {};
    explicit Toolkit(Bare) : Toolkit() {}
    ~Toolkit() {
        own_text_.reset();
        ImGui::DestroyContext(context_);
    }
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    void use_text(HubText& text) {
        text_ = &text;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }

    const HubText& text() const { return *text_; }

    // Where the last frame drew vertices of exactly `colour` (alpha included),
    // optionally only those inside the rows from `top` to `bottom` (pixels).
    static DrawnExtent drawn(ImU32 colour, std::optional<std::pair<float, float>> rows = std::nullopt) {
        return drawn_extent(*ImGui::FindWindowByName("test")->DrawList, [&](const ImDrawVert& v) {
            return v.col == colour && (!rows || (v.pos.y >= rows->first && v.pos.y <= rows->second));
        });
    }

    // Where `value` alone in `key` would be drawn at `pos`, in a list of its
    // own, to hold against what a page drew; inside a frame.
    DrawnExtent drawn_alone(std::string_view value, text::FontKey key, Color colour, ImVec2 pos) const {
        ImDrawList list(ImGui::GetDrawListSharedData());
        list._ResetForNewFrame();
        list.PushClipRect(ImVec2(0, 0), ImVec2(4096, 4096));
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        text_->draw(list, pos, value, key, colour);
        return drawn_extent_of(list, to_u32(colour));
    }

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
    Toolkit() : context_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(2000, 1400);
    }

    ImGuiContext* context_;
    std::unique_ptr<HubText> own_text_;
    HubText* text_ = nullptr;
};

}  // namespace draw

// The backdrop taken out of the toolkit's own draw data, without a window.
#include "hub/backdrop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace shell {
namespace {

const ImVec2 display{640, 480};

// One frame of the toolkit, drawn by `draw`, with its draw data on hand.
class HeadlessFrame {
public:
    explicit HeadlessFrame(const std::function<void()>& draw) : context_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = display;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.Fonts->SetTexID(font_texture());
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }
    ~HeadlessFrame() { ImGui::DestroyContext(context_); }
    HeadlessFrame(const HeadlessFrame&) = delete;
    HeadlessFrame& operator=(const HeadlessFrame&) = delete;

    static ImTextureID font_texture() { return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(7)); }
    ImDrawData& data() { return *ImGui::GetDrawData(); }
    ImVec2 white_uv() const { return ImGui::GetIO().Fonts->TexUvWhitePixel; }

private:
    ImGuiContext* context_;
};

// A window at `pos` of `size`, filled with `fill`, with a line of text on it.
std::function<void()> panel(ImVec2 pos, ImVec2 size, ImVec4 fill, float rounding = 0) {
    return [=] {
        ImGui::SetNextWindowPos(pos);
        ImGui::SetNextWindowSize(size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, rounding);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("on the panel");
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
    };
}

unsigned elements(const ImDrawData& data) {
    unsigned count = 0;
    for (int i = 0; i < data.CmdListsCount; ++i) {
        for (const ImDrawCmd& command : data.CmdLists[i]->CmdBuffer) count += command.ElemCount;
    }
    return count;
}

TEST(Backdrop, AnOpaqueFillOverTheWholeWindowIsTakenOutAsItsColour) {
    const ImVec4 fill(9 / 255.0f, 13 / 255.0f, 23 / 255.0f, 1.0f);
    HeadlessFrame frame(panel(ImVec2(0, 0), display, fill));
    const unsigned before = elements(frame.data());
    const auto backdrop = take_backdrop(frame.data(), HeadlessFrame::font_texture(), frame.white_uv());
    ASSERT_TRUE(backdrop.has_value());
    EXPECT_FLOAT_EQ(backdrop->red, 9 / 255.0f);
    EXPECT_FLOAT_EQ(backdrop->green, 13 / 255.0f);
    EXPECT_FLOAT_EQ(backdrop->blue, 23 / 255.0f);
    // The fill's two triangles are gone; the text on it is still drawn.
    EXPECT_EQ(elements(frame.data()), before - 6);
    EXPECT_GT(elements(frame.data()), 0U);
    // Taken once: what is first now is the text.
    EXPECT_FALSE(take_backdrop(frame.data(), HeadlessFrame::font_texture(), frame.white_uv()).has_value());
}

TEST(Backdrop, AnyOtherFirstShapeIsLeftToBeDrawn) {
    const ImVec4 opaque(0.2f, 0.3f, 0.4f, 1.0f);
    struct Case {
        std::string name;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"short of the right edge", panel(ImVec2(0, 0), ImVec2(display.x - 1, display.y), opaque)},
        {"below the top", panel(ImVec2(0, 1), display, opaque)},
        {"see-through", panel(ImVec2(0, 0), display, ImVec4(0.2f, 0.3f, 0.4f, 0.5f))},
        {"rounded", panel(ImVec2(0, 0), display, opaque, 12)},
        {"nothing drawn", [] {}},
        // The font texture itself over the whole window: opaque white corners, but not its white pixel.
        {"an image", [] {
             ImGui::GetBackgroundDrawList()->AddImage(HeadlessFrame::font_texture(), ImVec2(0, 0), display);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessFrame frame(c.draw);
        const unsigned before = elements(frame.data());
        EXPECT_FALSE(take_backdrop(frame.data(), HeadlessFrame::font_texture(), frame.white_uv()).has_value());
        EXPECT_EQ(elements(frame.data()), before);
    }
    // A fill of another texture than the font's: its pixels are not the vertex colour alone.
    HeadlessFrame frame(panel(ImVec2(0, 0), display, opaque));
    const ImTextureID other = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(8));
    EXPECT_FALSE(take_backdrop(frame.data(), other, frame.white_uv()).has_value());
}

}  // namespace
}  // namespace shell

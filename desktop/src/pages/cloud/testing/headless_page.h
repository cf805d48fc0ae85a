// A toolkit context without a window, with the hub's fonts and style at one
// content scale, where a page is drawn into one full-size panel and rendered
// into draw data; and readers of what the last frame drew: where a text's
// glyphs landed and in which colour, and the filled shapes of one colour.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "draw/hub_text.h"

namespace page_testing {

// Pixels: a text's glyphs or a filled shape, with its colour.
struct Drawn {
    ImVec2 min;
    ImVec2 max;
    ImU32 colour = 0;
    std::string window;  // name of the toolkit window whose list holds it

    ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

class HeadlessPage {
public:
    // `display` in logical points.
    HeadlessPage(float scale, ImVec2 display);
    ~HeadlessPage();
    HeadlessPage(const HeadlessPage&) = delete;
    HeadlessPage& operator=(const HeadlessPage&) = delete;

    const draw::HubText& text() const { return *text_; }
    float scale() const { return scale_; }

    // Draws `page` in one frame, then again while the text layer still
    // meets new glyphs, so that the last frame shows every text. Texts to
    // look for are laid out in the same frames (look_for), so their glyphs
    // sit where the page's do.
    void frames(const std::function<void()>& page);
    // Exactly one frame, for input that must be seen once.
    void one_frame(const std::function<void()>& page);

    // The mouse for the next frames, in pixels.
    void mouse_at(ImVec2 at) { mouse_ = at; }
    void mouse_down(bool down) { down_ = down; }
    // Press and release over `at`, one frame each, as a user clicks.
    void click(ImVec2 at, const std::function<void()>& page);

    // Registers a text whose placements find() reports; call before frames().
    void look_for(std::string_view text, text::FontKey key);
    // Where the last frame drew `text` (registered with `key`), in drawing order.
    std::vector<Drawn> find(std::string_view text, text::FontKey key) const;
    // Untextured shapes of `colour` (its alpha ignored) in the last frame.
    std::vector<Drawn> fills(draw::Color colour) const;

private:
    struct Quad {
        ImVec2 min, max, uv0, uv1;
        ImU32 colour;
    };
    struct Reference {
        std::string text;
        text::FontKey key;
        std::vector<Quad> glyphs;
    };
    struct ListCopy {
        std::string window;
        std::vector<ImDrawVert> vertices;
    };

    void run_frame(const std::function<void()>& page);
    static std::vector<Quad> glyph_quads(const std::vector<ImDrawVert>& vertices, ImVec2 white);

    float scale_;
    ImGuiContext* context_;
    std::unique_ptr<draw::HubText> text_;
    ImVec2 mouse_{-1000, -1000};
    bool down_ = false;
    std::vector<Reference> references_;
    std::vector<ListCopy> lists_;
    ImVec2 white_uv_{0, 0};
};

}  // namespace page_testing

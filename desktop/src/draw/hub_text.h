// The hub's text: the embedded font families at the sizes of the text styles,
// drawn shaped through the text layer, rasterised at the window's content
// scale. Should the layer fail to start (a damaged embedded face), text falls
// back to the toolkit's own font.
#pragma once

#include <imgui.h>

#include <memory>
#include <string_view>

#include "draw/style.h"
#include "draw/text/shaped_widgets.h"
#include "draw/text/text_layer.h"

namespace draw {

// The monospace text style: the toolkit's own fixed-width face.
inline constexpr float monospace_size = 27.0f;

// The fonts the pages name, beside the text styles.
namespace fonts {
inline constexpr text::FontKey body = text::style_font(text::TextStyle::Body);
inline constexpr text::FontKey small = text::style_font(text::TextStyle::Small);
inline constexpr text::FontKey button = text::style_font(text::TextStyle::Button);
inline constexpr text::FontKey strong{text::Family::Display, 14};  // strong text at the body size
inline constexpr text::FontKey caption{text::Family::Display, 12};
inline constexpr text::FontKey chip{text::Family::Proportional, 11};
}  // namespace fonts

enum class Wrap : bool { No = false, AtContentEdge = true };

class HubText {
public:
    // Registers the families in the atlas at `scale` pixels per logical
    // point; the body style becomes the default font.
    HubText(ImFontAtlas& atlas, float scale);
    HubText(const HubText&) = delete;
    HubText& operator=(const HubText&) = delete;

    // The layer, or null when it could not start.
    text::TextLayer* layer() const { return layer_.get(); }

    // Pixels per logical point.
    float scale() const { return scale_; }
    float pt(float points) const { return points * scale_; }
    ImVec2 pt(float x, float y) const { return ImVec2(x * scale_, y * scale_); }

    // Between frames: registers every font again at a new content scale.
    // False when the scale is the same.
    bool rescale(float scale);

    // The toolkit font of a family and size; null without the layer.
    ImFont* font(text::FontKey key) const;
    // The same with the toolkit's own glyphs, for text fields (from the next frame).
    ImFont* field_font(text::FontKey key) const;
    ImFont* monospace() const { return monospace_; }

    void label(std::string_view text) const;
    void heading(std::string_view text) const;
    // One label in the given font and colour, wrapped at the content edge on request.
    void text(std::string_view text, text::FontKey key, Color colour, Wrap wrap = Wrap::No) const;
    // Text on a draw list at `pos` (pixels), clipped to the list's clip rectangle.
    void draw(ImDrawList& list, ImVec2 pos, std::string_view text, text::FontKey key, Color colour) const;
    // The shaped size of `text` in the given font, in pixels.
    ImVec2 measure(std::string_view text, text::FontKey key) const;

    // Before the toolkit's frame: true when the font texture must be uploaded again.
    bool update_atlas();
    // After a frame: texts met new glyphs and need one more frame to show.
    bool has_pending_glyphs() const;

private:
    void build();

    ImFontAtlas& atlas_;
    float scale_;
    ImFont* monospace_ = nullptr;
    std::unique_ptr<text::TextLayer> layer_;
    bool rebuilt_ = false;  // the atlas was made anew since the last upload
};

using text::FontScope;

ImU32 to_u32(Color colour, std::uint8_t alpha = 255);

}  // namespace draw

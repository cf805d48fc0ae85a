/*
 * Fills one ImGui font atlas for the current scale and sends each drawing or measuring call to the
 * shaped text layer or, without a layer, to ImGui's plain text calls. The constructor and
 * rescale() both go through build(), which remakes the atlas and raises rebuilt_ for
 * update_atlas() to report. Font pointers fetched before a rescale belong to the cleared atlas and
 * must be fetched again.
 */
#include "draw/hub_text.h"

#include <imgui.h>

#include <cassert>

#include "draw/text/shaped_widgets.h"

namespace draw {
namespace {

void plain(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

// With NDEBUG the assert is gone and a null font passes through to the caller.
ImFont* registered(ImFont* found) {
    assert(found && "a page asked for a font size the hub does not register");
    return found;
}

}  // namespace

ImU32 to_u32(Color colour, std::uint8_t alpha) { return IM_COL32(colour.red, colour.green, colour.blue, alpha); }

HubText::HubText(ImFontAtlas& atlas, float scale) : atlas_(atlas), scale_(scale > 0.0f ? scale : 1.0f) { build(); }

void HubText::build() {
    // The layer goes before the atlas is cleared, so that it never outlives the fonts it was
    // created with.
    layer_.reset();
    atlas_.Clear();
    // The fixed-width face comes first so that the layer's build includes it;
    // the body font is made the default below.
    ImFontConfig config;
    // At scale 1.5 this is 27 * 1.5 = 40.5 pixels.
    config.SizePixels = monospace_size * scale_;
    monospace_ = atlas_.AddFontDefault(&config);
    auto layer = text::TextLayer::create(atlas_, text::hub_fonts, scale_);
    if (layer) {
        layer_ = std::move(*layer);
        ImGui::GetIO().FontDefault = layer_->font(text::TextStyle::Body);
    } else {
        ImGui::GetIO().FontDefault = monospace_;
        // No layer has built the atlas on this path, so it is built here with the fixed-width face
        // alone.
        atlas_.Build();
    }
    rebuilt_ = true;
}

bool HubText::rescale(float scale) {
    // Written as a negation so that NaN is refused along with zero and negative scales.
    if (!(scale > 0.0f) || scale == scale_) return false;
    scale_ = scale;
    build();
    return true;
}

ImFont* HubText::font(text::FontKey key) const { return layer_ ? registered(layer_->font(key)) : nullptr; }

ImFont* HubText::field_font(text::FontKey key) const {
    return layer_ ? registered(layer_->field_font(key)) : nullptr;
}

void HubText::label(std::string_view text) const {
    if (layer_) {
        text::label(*layer_, text);
    } else {
        plain(text);
    }
}

void HubText::heading(std::string_view text) const {
    if (layer_) {
        text::heading(*layer_, text);
    } else {
        plain(text);
    }
}

void HubText::text(std::string_view text, text::FontKey key, Color colour, Wrap wrap) const {
    // The local name hides the member function, hence this->.
    const FontScope font(this->font(key));
    ImGui::PushStyleColor(ImGuiCol_Text, to_u32(colour));
    if (!layer_) {
        // A wrap position of 0 means the right edge of the content region.
        if (wrap == Wrap::AtContentEdge) ImGui::PushTextWrapPos(0.0f);
        plain(text);
        if (wrap == Wrap::AtContentEdge) ImGui::PopTextWrapPos();
    } else if (wrap == Wrap::AtContentEdge) {
        text::label_wrapped(*layer_, text);
    } else {
        text::label(*layer_, text);
    }
    ImGui::PopStyleColor();
}

void HubText::draw(ImDrawList& list, ImVec2 pos, std::string_view text, text::FontKey key, Color colour) const {
    const FontScope font(this->font(key));
    if (!layer_) {
        list.AddText(pos, to_u32(colour), text.data(), text.data() + text.size());
        return;
    }
    text::draw_text(*layer_, list, pos, to_u32(colour), text);
}

ImVec2 HubText::measure(std::string_view text, text::FontKey key) const {
    const FontScope font(this->font(key));
    if (!layer_) return ImGui::CalcTextSize(text.data(), text.data() + text.size());
    return text::calc_text_size(*layer_, text);
}

bool HubText::update_atlas() {
    // Called before rebuilt_ is looked at, since an || here could skip the layer's own update.
    const bool layer_built = layer_ && layer_->update_atlas();
    const bool rebuilt = rebuilt_;
    rebuilt_ = false;
    return layer_built || rebuilt;
}

bool HubText::has_pending_glyphs() const { return layer_ && layer_->has_pending_glyphs(); }

}  // namespace draw

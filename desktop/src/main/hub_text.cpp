/*
 * Draws the hub's text through the text layer if that started, and as plain toolkit text
 * otherwise. The layer is created once, in the constructor, so the choice holds for the object's
 * lifetime.
 */
#include "main/hub_text.h"

#include <imgui.h>

#include "main/text/widgets.h"

namespace shell {
namespace {

std::unique_ptr<text::TextLayer> start_layer(ImFontAtlas& atlas) {
    auto layer = text::TextLayer::create(atlas, text::hub_fonts);
    if (!layer) return nullptr;
    return std::move(*layer);
}

void plain(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

}  // namespace

HubText::HubText(ImFontAtlas& atlas) : layer_(start_layer(atlas)) {}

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
        // Without the layer a heading looks like a label: both use the toolkit's current font.
        plain(text);
    }
}

bool HubText::update_atlas() const { return layer_ && layer_->update_atlas(); }

bool HubText::has_pending_glyphs() const { return layer_ && layer_->has_pending_glyphs(); }

}  // namespace shell

// The hub's text: the embedded font families at the sizes of the text styles,
// drawn shaped through the text layer. Should the layer fail to start (a
// damaged embedded face), text falls back to the toolkit's own font.
#pragma once

#include <memory>
#include <string_view>

#include "main/text/text_layer.h"

struct ImFontAtlas;

namespace shell {

class HubText {
public:
    // Registers the families in the atlas; the body style becomes the default font.
    explicit HubText(ImFontAtlas& atlas);

    // The layer, or null when it could not start.
    text::TextLayer* layer() const { return layer_.get(); }

    void label(std::string_view text) const;
    void heading(std::string_view text) const;

    // Before the toolkit's frame: true when the font texture must be uploaded again.
    bool update_atlas() const;
    // After a frame: texts met new glyphs and need one more frame to show.
    bool has_pending_glyphs() const;

private:
    std::unique_ptr<text::TextLayer> layer_;
};

}  // namespace shell

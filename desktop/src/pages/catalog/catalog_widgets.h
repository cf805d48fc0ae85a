// Small drawing pieces of the catalog pages that the shared widgets do not
// have: a spinner, a link, a collapsible section with a shaped title, a
// progress bar and the painter of the catalog's meshes.
#pragma once

#include <imgui.h>

#include <string_view>

#include "draw/hub_text.h"
#include "pages/catalog/catalog_facts.h"

namespace catalog {

// A small turning arc of the text's height, in the accent colour.
void spinner(const draw::HubText& text, float size_points = 14);

// Link text in `colour`, underlined while hovered; true when clicked.
bool link(const draw::HubText& text, std::string_view label, text::FontKey key, draw::Color colour);

// How a collapsible section's title looks and whether it starts open.
struct CollapsibleLook {
    text::FontKey font = draw::fonts::body;
    draw::Color colour = draw::colors::primary_text;
    bool open_at_first = false;
};

// A collapsible section, closed at first unless the look says otherwise, its
// state kept by the toolkit under `id`; true while open.
bool collapsible(const draw::HubText& text, std::string_view title, const char* id,
                 const CollapsibleLook& look = {});

// A bar as wide as the row, filled to `fraction`, with `overlay` inside
// (empty: none).
void progress_bar(float fraction, float height_points, std::string_view overlay, const draw::HubText& text);

// Adds the mesh to the list; with a texture, its vertices' image coordinates are used.
void paint_mesh(ImDrawList& list, const Mesh& mesh, ImTextureID texture = nullptr);

// A slot behind what is drawn while it lives: the content goes in front, and
// what behind() is given to paint, once the content's place is known, lands under it.
class PaintBehind {
public:
    PaintBehind();
    PaintBehind(const PaintBehind&) = delete;
    PaintBehind& operator=(const PaintBehind&) = delete;
    ~PaintBehind();

    // The current window's list, now painting under the content.
    ImDrawList& behind();

private:
    ImDrawList& list_;
    ImDrawListSplitter splitter_;
};

inline ImU32 to_u32(Rgba colour) { return IM_COL32(colour.red, colour.green, colour.blue, colour.alpha); }

}  // namespace catalog

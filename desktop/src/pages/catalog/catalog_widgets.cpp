/*
 * Draws the catalog's own shapes and texts on top of Dear ImGui items. The toolkit item supplies
 * the space, the clicks and the open state, while HubText measures and paints the visible label
 * over it. PaintBehind depends on order: create it, draw the content, call behind() once the size
 * is known, then let it go out of scope.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "pages/catalog/catalog_widgets.h"

#include <imgui_internal.h>

#include <cmath>
#include <numbers>
#include <string>

#include "draw/layout.h"

namespace catalog {

void spinner(const draw::HubText& text, float size_points) {
    const float size = text.pt(size_points);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    // The space is already reserved, so skipping a clipped spinner doesn't shift the layout.
    if (!ImGui::IsItemVisible()) return;
    const ImVec2 centre = at + ImVec2(size, size) * 0.5f;
    // The inset leaves room for the stroke, which reaches 1 point beyond the radius: at 14 points,
    // 5.5 + 1 stays within the half width of 7.
    const float radius = size * 0.5f - text.pt(1.5f);
    // Six radians a second is about one turn a second. The remainder is taken in double, so the
    // motion stays smooth after a long uptime.
    const float start = static_cast<float>(std::fmod(ImGui::GetTime() * 6.0, 2.0 * std::numbers::pi));
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.PathArcTo(centre, radius, start, start + static_cast<float>(std::numbers::pi) * 1.5f, 16);
    list.PathStroke(draw::to_u32(draw::colors::accent), 0, text.pt(2));
}

bool link(const draw::HubText& text, std::string_view label, text::FontKey key, draw::Color colour) {
    const ImVec2 size = text.measure(label, key);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Named by its label, without building the name anew every repaint.
    ImGui::PushID(label.data(), label.data() + label.size());
    // The toolkit asserts on a zero-sized button, which an empty label would otherwise produce.
    const bool clicked = ImGui::InvisibleButton("##savoli-link", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    ImGui::PopID();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    text.draw(list, at, label, key, colour);
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        list.AddLine(ImVec2(at.x, at.y + size.y - 1), ImVec2(at.x + size.x, at.y + size.y - 1), draw::to_u32(colour));
    }
    return clicked;
}

// The header itself shows no label, as its id starts with "##". The look's font is active while it
// is laid out, so the row's height and arrow suit the title painted over it.
bool collapsible(const draw::HubText& text, std::string_view title, const char* id, const CollapsibleLook& look) {
    const draw::FontScope font(text.font(look.font));
    const bool open =
        ImGui::CollapsingHeader(id, look.open_at_first ? ImGuiTreeNodeFlags_DefaultOpen : ImGuiTreeNodeFlags_None);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 size = text.measure(title, look.font);
    // Where the toolkit puts a header's label: after the arrow, centred in the row.
    const ImVec2 at(min.x + style.FramePadding.x * 2.0f + ImGui::GetFontSize(), min.y + (max.y - min.y - size.y) * 0.5f);
    text.draw(*ImGui::GetWindowDrawList(), at, title, look.font, look.colour);
    return open;
}

void progress_bar(float fraction, float height_points, std::string_view overlay, const draw::HubText& text) {
    // The toolkit wants a terminated string, which a view doesn't promise. An empty string also
    // suppresses the percentage it would draw for a null overlay.
    const std::string owned(overlay);
    ImGui::ProgressBar(fraction, ImVec2(-1.0f, height_points > 0 ? text.pt(height_points) : 0.0f), owned.c_str());
}

// Content goes to channel 1 from here on, leaving channel 0 free to be painted later.
PaintBehind::PaintBehind() : list_(*ImGui::GetWindowDrawList()) {
    splitter_.Split(&list_, 2);
    splitter_.SetCurrentChannel(&list_, 1);
}

PaintBehind::~PaintBehind() { splitter_.Merge(&list_); }

ImDrawList& PaintBehind::behind() {
    // Channel 0 stays current afterwards, so anything drawn later in this scope also lands
    // underneath.
    splitter_.SetCurrentChannel(&list_, 0);
    return list_;
}

void paint_mesh(ImDrawList& list, const Mesh& mesh, ImTextureID texture) {
    if (texture != nullptr) list.PushTextureID(texture);
    // Without a texture, each vertex samples the atlas's white pixel, so its colour comes out
    // unchanged.
    const ImVec2 white = list._Data->TexUvWhitePixel;
    list.PrimReserve(static_cast<int>(mesh.indices.size()), static_cast<int>(mesh.vertices.size()));
    // Read after PrimReserve, which may restart the vertex count when 16-bit indices would run
    // out. The mesh's indices count from 0 and are shifted by this base.
    const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (const MeshVertex& vertex : mesh.vertices) {
        const ImVec2 uv = texture != nullptr ? ImVec2(vertex.u, vertex.v) : white;
        list.PrimWriteVtx(ImVec2(vertex.x, vertex.y), uv, to_u32(vertex.colour));
    }
    for (const std::uint16_t index : mesh.indices) list.PrimWriteIdx(static_cast<ImDrawIdx>(base + index));
    if (texture != nullptr) list.PopTextureID();
}

}  // namespace catalog

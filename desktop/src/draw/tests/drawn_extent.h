// Where a frame drew something: the rectangle spanned by a draw list's
// vertices that pass a test, such as being of one exact colour.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>

namespace draw {

struct DrawnExtent {
    ImVec2 min{FLT_MAX, FLT_MAX};
    ImVec2 max{-FLT_MAX, -FLT_MAX};
    int count = 0;
    ImVec2 size() const { return ImVec2(max.x - min.x, max.y - min.y); }
    ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

inline DrawnExtent drawn_extent(const ImDrawList& list, const std::function<bool(const ImDrawVert&)>& test) {
    DrawnExtent e;
    for (const ImDrawVert& v : list.VtxBuffer) {
        if (!test(v)) continue;
        e.min = ImMin(e.min, v.pos);
        e.max = ImMax(e.max, v.pos);
        ++e.count;
    }
    return e;
}

// Vertices of exactly `colour` (alpha included) inside `within`.
inline DrawnExtent drawn_extent_of(const ImDrawList& list, ImU32 colour,
                                   ImRect within = ImRect(-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX)) {
    return drawn_extent(list, [&](const ImDrawVert& v) { return v.col == colour && within.Contains(v.pos); });
}

// How wide the left edge of a rounded rectangle's outline of exactly
// `colour` is, in pixels: the rectangle is `box` (pixels), its corner radius
// `rounding` (pixels). With the toolkit's anti-aliasing off, the straight
// edge is one quad whose vertices lie on the stroke's two sides, at the rows
// where the corners end. -1: no such edge.
inline float left_stroke_width(const ImDrawList& list, ImU32 colour, ImRect box, float rounding) {
    const float top = box.Min.y + rounding - 0.25f;
    const float bottom = box.Max.y - rounding + 0.25f;
    const DrawnExtent e = drawn_extent(list, [&](const ImDrawVert& v) {
        return v.col == colour && v.pos.x >= box.Min.x - 3 && v.pos.x <= box.Min.x + 3 && v.pos.y >= top &&
               v.pos.y <= bottom;
    });
    return e.count > 0 ? e.size().x : -1.0f;
}

}  // namespace draw

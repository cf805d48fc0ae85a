/*
 * Recognises a full-display opaque rectangle at the start of a frame's draw data and removes it,
 * returning its colour. take_backdrop tests the first command of the first list, and
 * rectangle_corners_of proves the indices and vertices in range before a corner is read. Every
 * test comes before the first write, so a refusal leaves the data unchanged.
 */
#include "hub/backdrop.h"

#include <array>

namespace shell {

namespace {

// The toolkit fills a rectangle with corners a, b, c, d, clockwise from its
// top left, in the two triangles a b c and a c d.
constexpr std::array<unsigned, 6> rectangle_indices{0, 1, 2, 0, 2, 3};
constexpr unsigned rectangle_corners = 4;

float channel(ImU32 colour, unsigned shift) { return static_cast<float>((colour >> shift) & 0xFFU) / 255.0f; }

// Edges may touch or overshoot: for a display of 800 by 600 at (0, 0), a rectangle from (-1, 0) to
// (800, 600) covers it, one ending at x 799 does not.
bool covers(ImVec2 min, ImVec2 max, const ImDrawData& data) {
    return min.x <= data.DisplayPos.x && min.y <= data.DisplayPos.y &&
           max.x >= data.DisplayPos.x + data.DisplaySize.x && max.y >= data.DisplayPos.y + data.DisplaySize.y;
}

// The corners of the rectangle the command's first six indices fill; null for any other shape.
const ImDrawVert* rectangle_corners_of(const ImDrawList& list, const ImDrawCmd& command) {
    if (command.ElemCount < rectangle_indices.size() ||
        command.IdxOffset + rectangle_indices.size() > static_cast<unsigned>(list.IdxBuffer.Size))
        return nullptr;
    const ImDrawIdx* indices = list.IdxBuffer.Data + command.IdxOffset;
    const unsigned first = indices[0];
    // Indices count from the first one, so 8 9 10 8 10 11 matches with first = 8.
    for (std::size_t k = 0; k < rectangle_indices.size(); ++k) {
        if (indices[k] != first + rectangle_indices[k]) return nullptr;
    }
    if (command.VtxOffset + first + rectangle_corners > static_cast<unsigned>(list.VtxBuffer.Size)) return nullptr;
    const ImDrawVert* corners = list.VtxBuffer.Data + command.VtxOffset + first;
    const ImVec2 min = corners[0].pos;
    const ImVec2 max = corners[2].pos;
    // Opposite corners alone would also fit a skewed shape; the other two must complete an upright
    // rectangle.
    const bool upright = corners[1].pos.x == max.x && corners[1].pos.y == min.y && corners[3].pos.x == min.x &&
                         corners[3].pos.y == max.y;
    return upright ? corners : nullptr;
}

}  // namespace

std::optional<Backdrop> take_backdrop(ImDrawData& data, ImTextureID font_texture, ImVec2 white_uv) {
    if (data.CmdListsCount == 0 || data.CmdLists[0]->CmdBuffer.Size == 0) return std::nullopt;
    ImDrawList& list = *data.CmdLists[0];
    ImDrawCmd& command = list.CmdBuffer[0];
    if (command.UserCallback != nullptr || command.TextureId != font_texture) return std::nullopt;
    const ImDrawVert* corners = rectangle_corners_of(list, command);
    if (corners == nullptr || !covers(corners[0].pos, corners[2].pos, data)) return std::nullopt;
    // A full-size rectangle under a smaller clip paints only part of the display, while a clear
    // would paint it all.
    if (!covers(ImVec2(command.ClipRect.x, command.ClipRect.y), ImVec2(command.ClipRect.z, command.ClipRect.w), data))
        return std::nullopt;
    const ImU32 colour = corners[0].col;
    if (((colour >> IM_COL32_A_SHIFT) & 0xFFU) != 0xFFU) return std::nullopt;
    // One colour at all corners rules out a gradient, and the white pixel's position rules out a
    // glyph or picture from the same texture.
    for (unsigned i = 0; i < rectangle_corners; ++i) {
        const ImDrawVert& corner = corners[i];
        if (corner.col != colour || corner.uv.x != white_uv.x || corner.uv.y != white_uv.y) return std::nullopt;
    }
    // The vertices stay; only the index range moves. Offset 0 with 36 indices becomes offset 6
    // with 30, and a lone rectangle leaves a count of 0.
    command.IdxOffset += static_cast<unsigned>(rectangle_indices.size());
    command.ElemCount -= static_cast<unsigned>(rectangle_indices.size());
    return Backdrop{channel(colour, IM_COL32_R_SHIFT), channel(colour, IM_COL32_G_SHIFT),
                    channel(colour, IM_COL32_B_SHIFT)};
}

}  // namespace shell

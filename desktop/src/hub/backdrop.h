// The backdrop of a frame: its first shape, when that is one opaque colour
// over the whole framebuffer, as a full-window panel's fill is. A software
// renderer shades and blends every pixel of such a shape; clearing to its
// colour gives the same pixels for a fraction of the work.
#pragma once

#include <imgui.h>

#include <optional>

namespace shell {

struct Backdrop {
    float red = 0;  // each 0 to 1
    float green = 0;
    float blue = 0;
};

// Takes the backdrop out of `data`, which then draws only the rest; none, with
// `data` left as it was, when its first shape is anything else. A solid shape
// samples `font_texture` at `white_uv`, its white pixel.
std::optional<Backdrop> take_backdrop(ImDrawData& data, ImTextureID font_texture, ImVec2 white_uv);

}  // namespace shell

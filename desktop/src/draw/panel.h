// Fixed panels of the window: no title, no border, no rounding, filled with
// the given colour. Drawing goes into a panel between its construction and
// destruction.
#pragma once

#include <imgui.h>

#include "draw/style.h"

namespace draw {

class Panel {
public:
    // `pos` and `size` in pixels of the window; `padding` is the inner margin.
    // No fill: the style's window colour.
    Panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 padding, const Color* fill);
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;
    ~Panel();

private:
    int pushed_colors_ = 0;
};

// A panel over the whole window, with the style's inner margin unless one is given.
class FullWindowPanel {
public:
    FullWindowPanel(const char* id, const Color* fill);
    FullWindowPanel(const char* id, const Color* fill, ImVec2 padding);

private:
    Panel panel_;
};

}  // namespace draw

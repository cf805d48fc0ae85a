// A panel that covers the whole window: no title, no border, no rounding,
// filled with the given colour. Drawing goes into it between construction
// and destruction.
#pragma once

#include "main/style.h"

namespace shell {

class FullWindowPanel {
public:
    FullWindowPanel(const char* id, const Color* fill);  // no fill: the style's window colour
    FullWindowPanel(const FullWindowPanel&) = delete;
    FullWindowPanel& operator=(const FullWindowPanel&) = delete;
    ~FullWindowPanel();

private:
    int pushed_colors_ = 0;
};

}  // namespace shell

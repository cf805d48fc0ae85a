// The hub's shared widgets: one look for buttons, captions and chips on every
// page, and the framed box the pages put their groups in. Each widget keeps
// no state; a click is reported to the caller. Sizes are logical points.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string_view>

#include "draw/hub_text.h"
#include "draw/style.h"

namespace draw {

// A button built by styled_button and not yet placed.
struct StyledButton {
    std::string_view text;  // "text##id" names the widget without showing the id
    bool primary = false;
    ImVec2 min_size{76, 33};  // points
    ImVec2 size{0, 0};        // points; 0 fits the text, a negative width fills the row

    // A fixed size in points (a negative width: the rest of the row).
    StyledButton sized(ImVec2 points) const {
        StyledButton copy = *this;
        copy.size = points;
        return copy;
    }
    // Places the button, enabled or not; true when clicked.
    bool place(const HubText& hub_text, bool enabled = true) const;
};

// "Savoli Display" 14; primary: accent fill and dark text, the main action
// of a screen; otherwise the toolkit's button fill with bright text.
StyledButton styled_button(std::string_view text, bool primary);

// A small heading above a group: "Savoli Display" 12, muted.
void section_caption(const HubText& text, std::string_view caption);

struct ChipResponse {
    bool clicked = false;
    bool hovered = false;
    ImVec2 min;  // the chip's rectangle, pixels
    ImVec2 max;
};

// A filter chip; its inner spacing stays inside it.
ChipResponse filter_chip(const HubText& text, std::string_view label, bool selected);

// A small non-interactive box with a label; accent: a good or active state.
void draw_status_chip(const HubText& text, std::string_view label, bool accent);

// The toolkit's keyboard navigation (arrow keys move the keyboard focus
// between the items of the focused window, Space activates the focused one)
// is off but where a page asks for it. Each repaint begins by turning it off;
// a page turns it on, for the next repaint, while the window it draws in
// holds the focus. The toolkit reads the setting as a repaint begins.
void end_keyboard_navigation();
void keyboard_navigation_while_focused();

// The last item holds the keyboard focus and the toolkit shows it so: the
// user moved it there by keys. A focus the toolkit set on its own, or one
// that followed a click, does not count.
bool item_shows_keyboard_focus();

// The soft card shadow round a rectangle (pixels): offset (0, 4), blur 12,
// black at alpha 22.
void draw_shadow(ImDrawList& list, ImVec2 min, ImVec2 max, float rounding, const HubText& text);

// How wide a box's outline is: one logical point, or one pixel at every
// content scale.
enum class StrokeWidth : bool { Point, Pixel };

// A framed box around what is drawn while it lives: inner margin, fill,
// corner radius, an optional outline and the soft card shadow.
struct BoxLook {
    ImVec2 margin{0, 0};  // points, left and right / top and bottom
    std::optional<Color> fill;  // none: unfilled
    float rounding = 0;
    std::optional<Color> stroke;
    StrokeWidth stroke_width = StrokeWidth::Point;
    bool shadow = false;          // offset (0, 4), blur 12, black at alpha 22
    // Painted over the shadow and under the fill and outline once the box's
    // place is known (pixels, outer rectangle); none: nothing.
    std::function<void(ImDrawList& list, ImVec2 min, ImVec2 max)> behind;
    float content_width = 0;      // points; 0: as wide as the content
    float min_content_height = 0;
};

class Box {
public:
    Box(const HubText& text, const BoxLook& look);
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    ~Box();

    // The content's width in pixels (the fixed width, or what is left of the row).
    float content_width() const { return width_; }

private:
    const HubText& text_;
    BoxLook look_;
    ImDrawListSplitter splitter_;
    ImVec2 start_;
    float width_ = 0;
    float saved_right_ = 0;
    float saved_work_right_ = 0;
};

}  // namespace draw

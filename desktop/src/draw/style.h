// The hub's colours and spacing on top of the toolkit's dark visuals. The
// values the toolkit has no slot for (the hovered border and the widget
// expansion) are kept here for the shared widgets to draw.
#pragma once

#include <cstdint>

struct ImGuiStyle;

namespace draw {

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const Color&) const = default;
};

namespace colors {
inline constexpr Color page_background{9, 13, 23};
inline constexpr Color panel_background{14, 20, 32};
inline constexpr Color raised_box{30, 42, 63};
inline constexpr Color outline{43, 54, 74};
inline constexpr Color accent{130, 217, 255};
inline constexpr Color text_on_accent{8, 28, 45};
inline constexpr Color primary_text{242, 247, 255};
inline constexpr Color secondary_text{164, 173, 202};
inline constexpr Color inactive_fill{19, 26, 41};
inline constexpr Color search_background{8, 16, 31};
inline constexpr Color nav_selected{29, 42, 62};
inline constexpr Color nav_hovered{24, 33, 49};
}  // namespace colors

struct WidgetVisuals {
    Color fill;
    Color border;
    float border_width = 0;
    float expansion = 0;
};

struct HubVisuals {
    Color text = colors::primary_text;
    Color panel_fill = colors::page_background;
    Color window_fill = colors::panel_background;
    float window_rounding = 16;
    WidgetVisuals inactive{colors::inactive_fill, colors::outline, 1.0f, 0};
    float inactive_rounding = 12;
    WidgetVisuals hovered{colors::raised_box, colors::accent, 1.0f, 1.0f};
    WidgetVisuals active{colors::raised_box, colors::outline, 1.0f, 0.5f};
    Color selection_fill = colors::raised_box;
    Color selection_stroke = colors::accent;
    float selection_stroke_width = 1.0f;
    float item_spacing = 8;
    float button_padding_x = 12;
    float button_padding_y = 7;
};

inline constexpr HubVisuals hub_visuals{};

// The toolkit's dark visuals with the hub's changes. The system's bright or
// dark setting is never consulted.
void apply_hub_style(ImGuiStyle& style);

// The same with every size scaled to `scale` pixels per logical point.
void apply_scaled_style(ImGuiStyle& style, float scale);

}  // namespace draw

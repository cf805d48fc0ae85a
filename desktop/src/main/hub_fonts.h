// The embedded faces as the toolkit's fonts, one per text style: a Latin face
// with the Thai face merged under it, so Latin text is drawn with Manrope and
// Thai falls through to Noto Sans Thai.
#pragma once

#include <cstdint>
#include <string_view>

struct ImFont;
struct ImFontAtlas;

namespace shell {

enum class TextStyle : std::uint8_t { Body, Button, Small, Heading };

struct HubFonts {
    ImFont* body = nullptr;  // the default font
    ImFont* button = nullptr;
    ImFont* small = nullptr;
    ImFont* heading = nullptr;

    ImFont* font(TextStyle style) const;
};

// Registers the faces from the program's own memory, without copying, and
// selects the FreeType rasteriser. The body font becomes the default.
HubFonts register_hub_fonts(ImFontAtlas& atlas);

// One line of text in a style, at the cursor.
void draw_styled_text(const HubFonts& fonts, TextStyle style, std::string_view text);

}  // namespace shell

/*
 * Builds four toolkit fonts, each a Latin face with a Thai face merged in, and draws text with the
 * one a style selects. Registration has to finish before the atlas is built. The HubFonts it
 * returns holds plain pointers into that atlas, so they are valid only while the atlas keeps its
 * fonts.
 */
#include "main/hub_fonts.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include <span>

#include "assets/embedded_assets.h"

namespace shell {
namespace {

// Basic Latin, Latin-1 and general punctuation: what the Latin subset holds.
constexpr ImWchar latin_ranges[] = {0x0020, 0x00FF, 0x2010, 0x205E, 0};

enum class Weight { Regular, Display };

// The atlas keeps the pointer to the ranges until it is built, so they must be static data such as
// latin_ranges.
ImFont* add_face(ImFontAtlas& atlas, std::span<const unsigned char> face, float size, const ImWchar* ranges,
                 bool merge) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the bytes live in the program image
    config.MergeMode = merge;
    // The toolkit's API takes a mutable pointer; with the atlas not owning it, it only reads.
    void* data = const_cast<unsigned char*>(face.data());
    return atlas.AddFontFromMemoryTTF(data, static_cast<int>(face.size()), size, &config, ranges);
}

ImFont* add_family(ImFontAtlas& atlas, Weight weight, float size) {
    const bool display = weight == Weight::Display;
    ImFont* font = add_face(atlas, display ? assets::manrope_650() : assets::manrope_450(), size, latin_ranges, false);
    // Merging adds to the font made just above, so the Latin face has to go first; characters both
    // faces cover, such as the space, keep the Latin glyph.
    add_face(atlas, display ? assets::noto_sans_thai_650() : assets::noto_sans_thai_450(), size,
             atlas.GetGlyphRangesThai(), true);
    return font;
}

}  // namespace

ImFont* HubFonts::font(TextStyle style) const {
    switch (style) {
        case TextStyle::Body: return body;
        case TextStyle::Button: return button;
        case TextStyle::Small: return small;
        case TextStyle::Heading: return heading;
    }
    return body;
}

HubFonts register_hub_fonts(ImFontAtlas& atlas) {
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    HubFonts fonts;
    // Body goes first because the toolkit takes the first font in the atlas as its default.
    fonts.body = add_family(atlas, Weight::Regular, 14);
    fonts.button = add_family(atlas, Weight::Display, 14);
    fonts.small = add_family(atlas, Weight::Regular, 12);
    fonts.heading = add_family(atlas, Weight::Display, 25);
    return fonts;
}

void draw_styled_text(const HubFonts& fonts, TextStyle style, std::string_view text) {
    ImGui::PushFont(fonts.font(style));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopFont();
}

}  // namespace shell

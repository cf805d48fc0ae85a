#pragma once

// The fonts and images compiled into the hub. Every span points into the
// program's own read-only data and stays valid for the whole run.

#include <span>
#include <string_view>

namespace assets {

// Manrope, Latin subset, static weights 450 and 650 (TrueType).
std::span<const unsigned char> manrope_450();
std::span<const unsigned char> manrope_650();

// Noto Sans Thai, Thai block and Latin, static weights 450 and 650 (TrueType,
// with the layout tables and the unmapped glyphs that Thai shaping uses).
std::span<const unsigned char> noto_sans_thai_450();
std::span<const unsigned char> noto_sans_thai_650();

// The icon of a built-in app (PNG, 384 x 384, RGBA); empty for an unknown id.
std::span<const unsigned char> app_icon_png(std::string_view app_id);

// "savoli-hub" (PNG, 512 x 512, RGBA).
std::span<const unsigned char> logo_png();

// "savoli-galaxy", the gallery banner (PNG, 1536 x 1024, RGB).
std::span<const unsigned char> banner_png();

// The window's icon, the logo made small (PNG, 128 x 128, RGBA).
std::span<const unsigned char> window_icon_png();

}  // namespace assets

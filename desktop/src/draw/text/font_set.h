// The hub's font families, sizes and text styles. A family is a Latin face
// followed by a Thai one: Latin text is drawn with Manrope and Thai falls
// through to Noto Sans Thai.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace text {

// The four embedded faces.
enum class Face : std::uint8_t { Latin, Thai, LatinDisplay, ThaiDisplay };

enum class Family : std::uint8_t {
    Proportional,  // "Savoli Latin", then "Savoli Thai" (weight 450)
    Display,       // "Savoli Latin Display", then "Savoli Thai Display" (weight 650)
};

struct FamilyFaces {
    Face latin;
    Face thai;
};

constexpr FamilyFaces family_faces(Family family) {
    return family == Family::Display ? FamilyFaces{Face::LatinDisplay, Face::ThaiDisplay}
                                     : FamilyFaces{Face::Latin, Face::Thai};
}

// The registered name of a face.
const char* face_name(Face face);

// The face's TrueType data, embedded in the program.
std::span<const unsigned char> face_data(Face face);

// A family at a size in logical points (halves among them). The size is the
// height the toolkit gives the line (ascent minus descent); the layer
// rasterises it at the window's content scale.
struct FontKey {
    Family family = Family::Proportional;
    float size = 14;

    bool operator==(const FontKey&) const = default;
};

enum class TextStyle : std::uint8_t { Body, Button, Small, Heading };

constexpr FontKey style_font(TextStyle style) {
    switch (style) {
        case TextStyle::Body: return {Family::Proportional, 14};
        case TextStyle::Button: return {Family::Display, 14};
        case TextStyle::Small: return {Family::Proportional, 12};
        case TextStyle::Heading: return {Family::Display, 25};
    }
    return {Family::Proportional, 14};
}

// Every font the hub draws with: the text styles first (body is the default
// font), then the other sizes its pages use: the section caption (display
// 12), the status chip and the navigation counts (11), the brand lines and
// the sign-in page's titles and notes, the catalog's notes and titles, the
// assistant page's title and small strong captions, the cloud table's header
// cells, and the half sizes of the assistant's invitation (12.5), the chat's
// messages (14.5) and the starters' subtitles (11.5).
inline constexpr std::array<FontKey, 21> hub_fonts{
    style_font(TextStyle::Body),       style_font(TextStyle::Button),    style_font(TextStyle::Small),
    style_font(TextStyle::Heading),    FontKey{Family::Display, 12},     FontKey{Family::Proportional, 11},
    FontKey{Family::Display, 11},      FontKey{Family::Display, 22},     FontKey{Family::Display, 24},
    FontKey{Family::Display, 28},      FontKey{Family::Proportional, 16}, FontKey{Family::Proportional, 17},
    FontKey{Family::Proportional, 13}, FontKey{Family::Proportional, 10}, FontKey{Family::Display, 20},
    FontKey{Family::Display, 23},      FontKey{Family::Display, 10},      FontKey{Family::Display, 13},
    FontKey{Family::Proportional, 12.5f}, FontKey{Family::Proportional, 14.5f}, FontKey{Family::Proportional, 11.5f},
};

}  // namespace text

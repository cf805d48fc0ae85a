/*
 * Gives each face its registered name and its embedded font bytes, with one switch for each.
 */
#include "draw/text/font_set.h"

#include "assets/embedded_assets.h"

namespace text {

const char* face_name(Face face) {
    switch (face) {
        case Face::Latin: return "Savoli Latin";
        case Face::Thai: return "Savoli Thai";
        case Face::LatinDisplay: return "Savoli Latin Display";
        case Face::ThaiDisplay: return "Savoli Thai Display";
    }
    return "";
}

std::span<const unsigned char> face_data(Face face) {
    switch (face) {
        case Face::Latin: return assets::manrope_450();
        case Face::Thai: return assets::noto_sans_thai_450();
        case Face::LatinDisplay: return assets::manrope_650();
        case Face::ThaiDisplay: return assets::noto_sans_thai_650();
    }
    // Reached just by a value outside the enumerators; the caller then gets an empty span, as
    // face_name gives an empty string.
    return {};
}

}  // namespace text

// The sign-in page, shown while nobody is signed in: a brand card with the
// first suite apps (wide windows only) and the sign-in card, whose middle
// follows the access state: checking, the verification code of a pending
// sign-in, an error, or the sign-in button.
#pragma once

#include <string_view>
#include <vector>

#include "settings/hub_version.h"

namespace app { struct PageView; }

namespace auth {

// Where the page's column sits in an area of w × h points.
struct SigninGeometry {
    bool wide = false;      // the gallery card is shown
    float column = 0;       // the column's width
    float top = 0;          // space above the cards
    float side = 0;         // space left of the column, which centres it
};

SigninGeometry signin_geometry(float width, float height);

// The same column inside a scrolling area `inner_width` wide: a vertical
// scrollbar narrows it, and the column then stays beside the bar.
SigninGeometry beside_scrollbar(SigninGeometry geometry, float inner_width);

// The name a gallery tile shows: the display name without its leading "Savoli ".
std::string_view gallery_name(std::string_view display_name);

inline constexpr std::string_view signin_footer =
    "Savoli Desktop " SAVOLI_HUB_VERSION "  ·  เครื่องมือสร้างสรรค์สำหรับทีมของคุณ";

// The images the page draws: the logo and the icons of the gallery's tiles.
std::vector<std::string_view> signin_page_images();

// Draws the page into the current panel.
void draw_signin_page(const app::PageView& hub);

}  // namespace auth
